#include "timeline_files.h"

#include <QFileInfo>
#include <QXmlStreamWriter>
#include <numeric>

QString timecode(qint64 frames, int fps)
{
    fps = std::max(1, fps);
    frames = std::max<qint64>(0, frames);
    const qint64 seconds = frames / fps;
    return QStringLiteral("%1:%2:%3:%4")
        .arg(seconds / 3600, 2, 10, QChar(u'0'))
        .arg((seconds / 60) % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'))
        .arg(frames % fps, 2, 10, QChar(u'0'));
}

QByteArray mlt_xml(const QList<TimelineClip> &clips, int fps, const QSize &size)
{
    const int width = std::max(2, size.width() & ~1);
    const int height = std::max(2, size.height() & ~1);
    const int divisor = std::gcd(width, height);
    qint64 total = 0;
    for (const TimelineClip &clip : clips)
        total += std::max(1, clip.frames);

    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("mlt"));
    xml.writeAttribute(QStringLiteral("LC_NUMERIC"), QStringLiteral("C"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("7.0.0"));
    xml.writeAttribute(QStringLiteral("producer"), QStringLiteral("tractor0"));

    xml.writeEmptyElement(QStringLiteral("profile"));
    const auto attr = [&xml](const QString &name, const QVariant &value) {
        xml.writeAttribute(name, value.toString());
    };
    attr(QStringLiteral("description"), QStringLiteral("%1x%2 %3 fps").arg(width).arg(height).arg(fps));
    attr(QStringLiteral("width"), width);
    attr(QStringLiteral("height"), height);
    attr(QStringLiteral("progressive"), 1);
    attr(QStringLiteral("sample_aspect_num"), 1);
    attr(QStringLiteral("sample_aspect_den"), 1);
    attr(QStringLiteral("display_aspect_num"), width / divisor);
    attr(QStringLiteral("display_aspect_den"), height / divisor);
    attr(QStringLiteral("frame_rate_num"), fps);
    attr(QStringLiteral("frame_rate_den"), 1);
    attr(QStringLiteral("colorspace"), 709);

    const auto property = [&xml](const QString &name, const QString &value) {
        xml.writeStartElement(QStringLiteral("property"));
        xml.writeAttribute(QStringLiteral("name"), name);
        xml.writeCharacters(value);
        xml.writeEndElement();
    };
    for (int i = 0; i < clips.size(); ++i) {
        const int frames = std::max(1, clips[i].frames);
        xml.writeStartElement(QStringLiteral("producer"));
        xml.writeAttribute(QStringLiteral("id"), QStringLiteral("producer%1").arg(i));
        xml.writeAttribute(QStringLiteral("in"), QStringLiteral("0"));
        xml.writeAttribute(QStringLiteral("out"), QString::number(frames - 1));
        property(QStringLiteral("length"), QString::number(frames));
        property(QStringLiteral("eof"), QStringLiteral("pause"));
        property(QStringLiteral("resource"), clips[i].path);
        property(QStringLiteral("ttl"), QStringLiteral("1"));
        property(QStringLiteral("aspect_ratio"), QStringLiteral("1"));
        property(QStringLiteral("mlt_service"), QStringLiteral("qimage"));
        xml.writeEndElement();
    }
    xml.writeStartElement(QStringLiteral("playlist"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("playlist0"));
    for (int i = 0; i < clips.size(); ++i) {
        xml.writeEmptyElement(QStringLiteral("entry"));
        xml.writeAttribute(QStringLiteral("producer"), QStringLiteral("producer%1").arg(i));
        xml.writeAttribute(QStringLiteral("in"), QStringLiteral("0"));
        xml.writeAttribute(QStringLiteral("out"), QString::number(std::max(1, clips[i].frames) - 1));
    }
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("tractor"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("tractor0"));
    xml.writeAttribute(QStringLiteral("in"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("out"), QString::number(std::max<qint64>(0, total - 1)));
    xml.writeEmptyElement(QStringLiteral("track"));
    xml.writeAttribute(QStringLiteral("producer"), QStringLiteral("playlist0"));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

QByteArray cmx3600_edl(const QList<TimelineClip> &clips, int fps, const QString &title)
{
    // Record times start at one hour, as editors expect of a programme.
    const qint64 record_start = qint64(3600) * fps;
    QString text;
    // Titles are single lines of plain text in the format.
    QString clean_title = title.simplified();
    text += QStringLiteral("TITLE: ") + clean_title.left(70) + u'\n';
    text += QStringLiteral("FCM: NON-DROP FRAME\n\n");
    qint64 at = record_start;
    for (int i = 0; i < clips.size(); ++i) {
        const int frames = std::max(1, clips[i].frames);
        text += QStringLiteral("%1  AX       V     C        %2 %3 %4 %5\n")
                    .arg(i + 1, 3, 10, QChar(u'0'))
                    .arg(timecode(0, fps), timecode(frames, fps), timecode(at, fps), timecode(at + frames, fps));
        text += QStringLiteral("* FROM CLIP NAME: ") + QFileInfo(clips[i].path).fileName() + u'\n';
        text += QStringLiteral("* SOURCE FILE: ") + clips[i].path + u'\n';
        text += u'\n';
        at += frames;
    }
    return text.toUtf8();
}
