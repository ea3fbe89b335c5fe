#include "frame_stream.h"

#include <algorithm>

namespace {

// Element ids, written as they are stored (their length marker included).
constexpr quint32 EBML = 0x1A45DFA3;
constexpr quint32 EBML_VERSION = 0x4286;
constexpr quint32 EBML_READ_VERSION = 0x42F7;
constexpr quint32 EBML_MAX_ID_LENGTH = 0x42F2;
constexpr quint32 EBML_MAX_SIZE_LENGTH = 0x42F3;
constexpr quint32 DOC_TYPE = 0x4282;
constexpr quint32 DOC_TYPE_VERSION = 0x4287;
constexpr quint32 DOC_TYPE_READ_VERSION = 0x4285;
constexpr quint32 SEGMENT = 0x18538067;
constexpr quint32 INFO = 0x1549A966;
constexpr quint32 TIMESTAMP_SCALE = 0x2AD7B1;
constexpr quint32 MUXING_APP = 0x4D80;
constexpr quint32 WRITING_APP = 0x5741;
constexpr quint32 TRACKS = 0x1654AE6B;
constexpr quint32 TRACK_ENTRY = 0xAE;
constexpr quint32 TRACK_NUMBER = 0xD7;
constexpr quint32 TRACK_UID = 0x73C5;
constexpr quint32 TRACK_TYPE = 0x83;
constexpr quint32 FLAG_LACING = 0x9C;
constexpr quint32 CODEC_ID = 0x86;
constexpr quint32 VIDEO = 0xE0;
constexpr quint32 PIXEL_WIDTH = 0xB0;
constexpr quint32 PIXEL_HEIGHT = 0xBA;
constexpr quint32 COLOUR_SPACE = 0x2EB524;
constexpr quint32 CLUSTER = 0x1F43B675;
constexpr quint32 CLUSTER_TIMESTAMP = 0xE7;
constexpr quint32 SIMPLE_BLOCK = 0xA3;

// Times in the stream are in microseconds: a frame starts within half a microsecond of its true
// instant, which the fps filter rounds back to the frame exactly.
constexpr quint64 NS_PER_TICK = 1000;

void put_id(QByteArray &out, quint32 id)
{
    bool started = false;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char byte = char((id >> shift) & 0xFF);
        if (byte || started) {
            out += byte;
            started = true;
        }
    }
}

// A size as a variable-length number: the fewest bytes whose value bits hold it (all ones is kept for
// "unknown").
void put_size(QByteArray &out, quint64 size)
{
    int length = 1;
    while (length < 8 && size >= (quint64(1) << (7 * length)) - 1)
        ++length;
    out += char((0x80 >> (length - 1)) | int(size >> (8 * (length - 1))));
    for (int k = length - 2; k >= 0; --k)
        out += char((size >> (8 * k)) & 0xFF);
}

QByteArray element(quint32 id, const QByteArray &payload)
{
    QByteArray out;
    put_id(out, id);
    put_size(out, quint64(payload.size()));
    return out + payload;
}

QByteArray uint_element(quint32 id, quint64 value)
{
    QByteArray bytes;
    do {
        bytes.prepend(char(value & 0xFF));
        value >>= 8;
    } while (value);
    return element(id, bytes);
}

} // namespace

QByteArray frame_stream_header(const QSize &frame)
{
    const QByteArray ebml = element(
        EBML, uint_element(EBML_VERSION, 1) + uint_element(EBML_READ_VERSION, 1) + uint_element(EBML_MAX_ID_LENGTH, 4)
                  + uint_element(EBML_MAX_SIZE_LENGTH, 8) + element(DOC_TYPE, "matroska")
                  + uint_element(DOC_TYPE_VERSION, 4) + uint_element(DOC_TYPE_READ_VERSION, 2));
    QByteArray segment;
    put_id(segment, SEGMENT);
    segment += QByteArray::fromHex("01FFFFFFFFFFFFFF");  // unknown size: the stream ends when the pipe does
    const QByteArray info = element(INFO, uint_element(TIMESTAMP_SCALE, NS_PER_TICK) + element(MUXING_APP, "tolvane")
                                              + element(WRITING_APP, "tolvane"));
    const QByteArray video = element(VIDEO, uint_element(PIXEL_WIDTH, quint64(frame.width()))
                                                + uint_element(PIXEL_HEIGHT, quint64(frame.height()))
                                                + element(COLOUR_SPACE, QByteArray("RGB\x18", 4)));
    const QByteArray track =
        element(TRACK_ENTRY, uint_element(TRACK_NUMBER, 1) + uint_element(TRACK_UID, 1) + uint_element(TRACK_TYPE, 1)
                                 + uint_element(FLAG_LACING, 0) + element(CODEC_ID, "V_UNCOMPRESSED") + video);
    return ebml + segment + info + element(TRACKS, track);
}

QByteArray frame_stream_block_head(qint64 at, FrameRate fps, qsizetype bytes)
{
    // The frame's start in ticks, rounded to the nearest.
    const quint64 ticks_per_s = 1000000000 / NS_PER_TICK;
    const quint64 time = (quint64(std::max<qint64>(0, at)) * quint64(fps.den) * ticks_per_s + quint64(fps.num) / 2)
                         / quint64(fps.num);
    // Track 1, at the cluster's time, a key frame.
    QByteArray block_head;
    put_id(block_head, SIMPLE_BLOCK);
    put_size(block_head, quint64(bytes) + 4);
    block_head += QByteArray::fromHex("81000080");
    const QByteArray body = uint_element(CLUSTER_TIMESTAMP, time) + block_head;
    QByteArray out;
    put_id(out, CLUSTER);
    put_size(out, quint64(body.size()) + quint64(bytes));
    return out + body;
}

QStringList frame_stream_input_args()
{
    return {QStringLiteral("-f"), QStringLiteral("matroska"), QStringLiteral("-i"), QStringLiteral("pipe:0")};
}

QString frame_stream_rate_filter(FrameRate fps, qint64 frames)
{
    // Cut by the filter, not by the encoder's frame limit: that limit would end the sound with it.
    return QStringLiteral("fps=%1/%2,trim=end_frame=%3").arg(fps.num).arg(fps.den).arg(frames);
}
