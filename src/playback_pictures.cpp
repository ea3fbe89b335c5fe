#include "playback_pictures.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>
#include <algorithm>

#include "utils_workers.h"

// What the workers and the source share: the source may go while a decode runs, and a decode asked for
// an earlier list (or a picture that fell out of the window) is skipped before it starts.
struct PlaybackPictureSource::Shared
{
    QMutex mutex;
    PlaybackPictureSource *receiver = nullptr;
    quint64 generation = 0;
    QSet<int> wanted;
};

namespace {

// Shared by every source and owned by the application, which waits for a running decode when it ends.
// GUI thread.
QThreadPool &playback_pool()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(PlaybackPictureSource::WORKERS);
        pool->setExpiryTimeout(5000);
    }
    return *pool;
}

QMutex &decoder_mutex()
{
    static QMutex mutex;
    return mutex;
}

PlaybackPictureSource::Decoder &chosen_decoder()
{
    static PlaybackPictureSource::Decoder chosen = &PlaybackPictureSource::decode_picture;
    return chosen;
}

} // namespace

void PlaybackPictureSource::set_decoder(const Decoder &decode)
{
    const QMutexLocker lock(&decoder_mutex());
    chosen_decoder() = decode ? decode : Decoder(&PlaybackPictureSource::decode_picture);
}

PlaybackPictureSource::Decoder PlaybackPictureSource::decoder()
{
    const QMutexLocker lock(&decoder_mutex());
    return chosen_decoder();
}

PlaybackPictureSource::Picture PlaybackPictureSource::decode_picture(const QString &path, QSize decode_size,
                                                                     QSize area)
{
    Picture picture;
    // Capped at the longer side the decode must cover: large PNG, WebP and TIFF files are shrunk as their
    // rows arrive, JPEGs are decoded at a reduced scale.
    picture.image = decode_image(path, std::max(1, std::max(decode_size.width(), decode_size.height())));
    if (!picture.image.isNull() && area.width() > 0 && area.height() > 0) {
        picture.fitted = picture.image.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        picture.fitted_for = area;
    }
    return picture;
}

PlaybackPictureSource::PlaybackPictureSource(QObject *parent) : QObject(parent), _shared(std::make_shared<Shared>())
{
    _shared->receiver = this;
}

PlaybackPictureSource::~PlaybackPictureSource()
{
    // Decodes still running finish on their own and deliver to no one.
    QMutexLocker lock(&_shared->mutex);
    _shared->receiver = nullptr;
    _shared->wanted.clear();
}

void PlaybackPictureSource::set_sequence(const QStringList &paths, QSize decode_size, QSize area)
{
    if (paths == _paths && decode_size == _decode_size && area == _area)
        return;
    clear();
    _paths = paths;
    _decode_size = decode_size;
    _area = area;
}

void PlaybackPictureSource::clear()
{
    ++_generation;
    _playhead = -1;
    QList<QImage> dropped;
    for (const Picture &picture : std::as_const(_ready))
        dropped << picture.image << picture.fitted;
    release_later(std::move(dropped));
    _ready.clear();
    _pending.clear();
    QMutexLocker lock(&_shared->mutex);
    _shared->generation = _generation;
    _shared->wanted.clear();
}

QList<int> PlaybackPictureSource::_window(int index, bool wrap) const
{
    QList<int> window;
    const int n = int(_paths.size());
    if (n == 0 || index < 0 || index >= n)
        return window;
    for (int k = 0; k < std::min(AHEAD, n); ++k) {
        int i = index + k;
        if (i >= n) {
            if (!wrap)
                break;
            i -= n;
        }
        window << i;
    }
    return window;
}

void PlaybackPictureSource::release_later(QList<QImage> images)
{
    images.removeIf([](const QImage &image) { return image.isNull(); });
    if (!images.isEmpty())
        playback_pool().start([images = std::move(images)]() mutable { images.clear(); });
}

void PlaybackPictureSource::set_playhead(int index, bool wrap)
{
    _playhead = index;
    const QList<int> window = _window(index, wrap);
    const QSet<int> keep(window.cbegin(), window.cend());
    // The picture just before the playhead stays too: it is what is shown until the next one is ready.
    const int before = index - 1 >= 0 ? index - 1 : (wrap ? int(_paths.size()) - 1 : -1);
    QList<QImage> dropped;
    for (auto it = _ready.begin(); it != _ready.end();) {
        if (!keep.contains(it.key()) && it.key() != before) {
            dropped << it->image << it->fitted;
            it = _ready.erase(it);
        } else {
            ++it;
        }
    }
    release_later(std::move(dropped));
    for (auto it = _pending.begin(); it != _pending.end();) {
        if (!keep.contains(*it))
            it = _pending.erase(it);
        else
            ++it;
    }
    {
        QMutexLocker lock(&_shared->mutex);
        _shared->wanted = keep;
    }
    // Nearest first, so the picture due soonest is decoded first.
    for (int i : window)
        _request(i);
}

void PlaybackPictureSource::_request(int index)
{
    if (_ready.contains(index) || _pending.contains(index))
        return;
    _pending.insert(index);
    const std::shared_ptr<Shared> shared = _shared;
    const quint64 generation = _generation;
    const QString path = _paths.at(index);
    const QSize decode_size = _decode_size;
    const QSize area = _area;
    playback_pool().start([shared, generation, index, path, decode_size, area] {
        {
            QMutexLocker lock(&shared->mutex);
            if (!shared->receiver || shared->generation != generation || !shared->wanted.contains(index))
                return;
        }
        const Decoder decode = decoder();
        const Picture picture = decode(path, decode_size, area);
        QMutexLocker lock(&shared->mutex);
        if (PlaybackPictureSource *receiver = shared->receiver) {
            QMetaObject::invokeMethod(
                receiver, [receiver, generation, index, picture] { receiver->_on_decoded(generation, index, picture); },
                Qt::QueuedConnection);
        }
    });
}

void PlaybackPictureSource::_on_decoded(quint64 generation, int index, const Picture &picture)
{
    if (generation != _generation)
        return;
    // A picture the playhead passed while it was decoded still stands in for a later one, when pictures
    // come slower than they are due; one further away is let go.
    if (!_pending.remove(index) && !(index < _playhead && _playhead - index <= AHEAD))
        return;
    _ready.insert(index, picture);
    emit picture_ready(index);
}

const PlaybackPictureSource::Picture *PlaybackPictureSource::ready(int index) const
{
    const auto it = _ready.constFind(index);
    return it == _ready.cend() ? nullptr : &it.value();
}

int PlaybackPictureSource::nearest_ready(int index) const
{
    int best = -1;
    for (auto it = _ready.cbegin(); it != _ready.cend(); ++it) {
        const int d = std::abs(it.key() - index);
        const int best_d = std::abs(best - index);
        if (best < 0 || d < best_d || (d == best_d && it.key() < best))
            best = it.key();
    }
    return best;
}
