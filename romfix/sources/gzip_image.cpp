/*
 * Inflates a gzip input into memory and hands it on as one image. Chunks from GzipStream gather in
 * a local buffer, and they reach the image only after the stream has reported its checked end, so
 * a partly read image never carries bytes.
 */
#include "romfix/sources/gzip_image.h"

#include "romfix/sources/gzip_stream.h"
#include "romfix/sources/image_names.h"
#include "romfix/sources/input_file.h"

#include <string>

namespace romfix::sources {

std::size_t readGzipImage(const std::filesystem::path& input, const SourceSink& sink,
                          const ReadOptions& options) {
    const std::string file = input.filename().string();
    // Needs a name of at least three characters; readInput comes here only after matching ".gz",
    // so "x.bin.gz" gives "x.bin".
    const std::string member = file.substr(0, file.size() - 3);
    OpenedInput opened = openInput(input);
    if (opened.outcome != ReadOutcome::Read)
        return reportUnopened(input, opened, sink);

    SourceImage image = memberImage(input, member);

    GzipStream stream(opened.fd.get(), options.expansionLimit);
    constexpr auto kMaxSize = static_cast<std::size_t>(kMaxImageSize);
    Image bytes;
    for (;;) {
        const auto got = stream.read();
        if (!got)
            break;
        // Only the empty span proves that the last trailer matched; earlier chunks may come from a
        // member not yet checked.
        if (got->empty()) {
            image.outcome = ReadOutcome::Read;
            break;
        }
        // One byte more than may fit is enough to refuse it.
        if (bytes.size() + got->size() > kMaxSize) {
            image.outcome = ReadOutcome::TooLarge;
            break;
        }
        bytes.insert(bytes.end(), got->begin(), got->end());
    }
    // Without a gzip header there is no image to report, so this becomes a note and counts as 0.
    if (stream.failure() == GzipStream::Failure::NotGzip) {
        if (sink.note)
            sink.note({SourceNote::Kind::Error, input.string(), stream.error()});
        return 0;
    }
    if (image.outcome == ReadOutcome::Read)
        image.bytes = std::move(bytes);
    else if (image.outcome == ReadOutcome::ReadError)
        image.reason = stream.error();
    sink.image(image);
    return 1;
}

}  // namespace romfix::sources
