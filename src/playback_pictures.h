#pragma once

// The pictures of a playback, decoded ahead of the playhead on worker threads: whoever shows them asks
// for the picture due and gets it at once when it is ready, or learns which ready picture stands nearest,
// and never waits for a decode. Decodes hold their share of the program's decode budget; the pictures
// kept are the few around the playhead, each at the size it is shown at, so a long sequence of large
// files holds a few screenfuls of memory.

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <functional>
#include <memory>

class PlaybackPictureSource : public QObject
{
    Q_OBJECT
public:
    // Pictures decoded ahead of the playhead (the one at the playhead included).
    static constexpr int AHEAD = 4;
    // Worker threads that decode for every playback source together.
    static constexpr int WORKERS = 2;

    explicit PlaybackPictureSource(QObject *parent = nullptr);
    ~PlaybackPictureSource() override;

    struct Picture
    {
        QImage image;   // covers the decode size (or the whole file when smaller); null: unreadable
        QImage fitted;  // `image` fitted into the display area, as it is drawn
        QSize fitted_for;
    };

    // The picture addresses in playback order, the size a decode must cover and the area pictures are
    // drawn in. A change forgets what was decoded for the earlier list or sizes; the same again keeps it.
    void set_sequence(const QStringList &paths, QSize decode_size, QSize area);
    const QStringList &paths() const { return _paths; }
    // The playhead stands at picture `index`: it and the next AHEAD − 1 are decoded (past the last one
    // the first ones follow when `wrap`), pictures outside that window are let go.
    void set_playhead(int index, bool wrap);
    // The picture at `index` when it is ready, else null.
    const Picture *ready(int index) const;
    // The ready picture nearest to `index`, the earlier one first at equal distance; -1 when none is.
    int nearest_ready(int index) const;
    // Lets every picture and pending decode go.
    void clear();
    // Lets the images go on a worker: the last reference to a large picture frees megabytes, which takes
    // the window's thread milliseconds.
    static void release_later(QList<QImage> images);

    // The decode the workers run (tests put a slower or gated one here; none: decode_picture). Thread-safe.
    using Decoder = std::function<Picture(const QString &path, QSize decode_size, QSize area)>;
    static void set_decoder(const Decoder &decode);
    static Decoder decoder();
    static Picture decode_picture(const QString &path, QSize decode_size, QSize area);

signals:
    // The picture at `index` of the present list is ready.
    void picture_ready(int index);

private:
    struct Shared;
    void _request(int index);
    void _on_decoded(quint64 generation, int index, const Picture &picture);
    QList<int> _window(int index, bool wrap) const;

    std::shared_ptr<Shared> _shared;
    QStringList _paths;
    QSize _decode_size;
    QSize _area;
    quint64 _generation = 0;
    int _playhead = -1;
    QHash<int, Picture> _ready;
    QSet<int> _pending;
};
