/*
 * Translates the results of plumbing's file opening and reading into this module's outcomes and
 * wording. openInput opens an input and describes the result; a caller that gets anything but Read
 * passes it to reportUnopened, which tells the sink and gives the count to return.
 */
#include "romfix/sources/input_file.h"

#include <cerrno>
#include <system_error>
#include <utility>

namespace romfix::sources {

InputOutcome inputOutcome(plumbing::ReadOutcome outcome, int error) {
    switch (outcome) {
    case plumbing::ReadOutcome::Read: return {ReadOutcome::Read, {}};
    case plumbing::ReadOutcome::NotFound:
        return {ReadOutcome::FileNotFound, std::generic_category().message(error)};
    case plumbing::ReadOutcome::NotRegular:
        // A folder is named as the system names it.
        return {ReadOutcome::ReadError,
                error == EISDIR ? std::generic_category().message(EISDIR) : "not a regular file"};
    case plumbing::ReadOutcome::TooLarge: return {ReadOutcome::TooLarge, {}};
    // Shares the return below, which words the errno value.
    case plumbing::ReadOutcome::Error: break;
    }
    return {ReadOutcome::ReadError, std::generic_category().message(error)};
}

OpenedInput openInput(const std::filesystem::path& path) {
    plumbing::OpenedFile file = plumbing::openRegularFile(path);
    InputOutcome described = inputOutcome(file.outcome, file.error);
    OpenedInput opened;
    opened.outcome = described.outcome;
    opened.reason = std::move(described.reason);
    // Moves the descriptor into the result, which closes it when destroyed; the caller must keep
    // opened alive while reading.
    opened.fd = std::move(file.fd);
    return opened;
}

// Moves the reason out of opened, so call it once. A missing file is delivered as an image and
// counts as 1; other failures become a note and count as 0.
std::size_t reportUnopened(const std::filesystem::path& input, OpenedInput& opened, const SourceSink& sink) {
    if (opened.outcome == ReadOutcome::FileNotFound) {
        SourceImage missing;
        missing.name = input.string();
        missing.outcome = ReadOutcome::FileNotFound;
        missing.reason = std::move(opened.reason);
        sink.image(missing);
        return 1;
    }
    if (sink.note)
        sink.note({SourceNote::Kind::Error, input.string(), std::move(opened.reason)});
    return 0;
}

}  // namespace romfix::sources
