// libFuzzer target for the reader of editors' cuts (FCP 7 XML, FCPXML, OpenTimelineIO, CMX 3600 EDL): the
// first byte picks the format, the rest is the file. Aborts when a cut it accepts breaks the reader's
// promises: a rate above zero, every clip at least one frame long, media only as absolute local paths
// without "..".
// Built and run by bench/fuzz_editorial.sh.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "editorial_cut.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const char *const names[] = {"cut.xml", "cut.fcpxml", "cut.otio", "cut.edl"};
    const QString name = QString::fromLatin1(names[data[0] % 4]);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), int(size - 1));
    TimeBase base;
    QString error;
    const std::optional<EditorialCut> cut = read_editorial_cut(bytes, name, base, &error);
    if (!cut)
        return 0;
    if (cut->base.rate.num <= 0 || cut->base.rate.den <= 0)
        std::abort();
    for (const CutClip &clip : cut->clips)
        if (clip.frames < 1 || (!clip.media.isEmpty() && (!QDir::isAbsolutePath(clip.media)
                                                           || clip.media.split(u'/').contains(QStringLiteral("..")))))
            std::abort();
    return 0;
}
