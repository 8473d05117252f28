/*
 * Sends a file over the port in lockstep, one echo read per data byte, and returns one
 * UploadResult. A file that was not read is refused before the port or the progress is touched.
 * After that the result fills as the loop runs, so a stop or serial failure still returns the
 * echoes gathered so far. The port is neither opened nor closed here.
 */
#include "cartsend/upload/upload.h"

#include "cartsend/upload/protocol.h"
#include "plumbing/regular_file.h"

#include <cerrno>
#include <optional>

namespace cartsend {

namespace {

using plumbing::FileRead;
using plumbing::ReadOutcome;

UploadResult refused(UploadOutcome outcome, int error = 0) {
    UploadResult result;
    result.outcome = outcome;
    result.error = error;
    return result;
}

// The refusal of a file that is not read, or nothing when it was.
std::optional<UploadResult> refusal(const FileRead& read) {
    switch (read.outcome) {
    case ReadOutcome::Read: return std::nullopt;
    case ReadOutcome::NotFound: return refused(UploadOutcome::NotOpened, ENOENT);
    case ReadOutcome::Error: return refused(UploadOutcome::NotOpened, read.error);
    case ReadOutcome::TooLarge: return refused(UploadOutcome::TooLarge);
    case ReadOutcome::NotRegular:
        // A folder is named as the system names it.
        if (read.error == EISDIR)
            return refused(UploadOutcome::NotOpened, EISDIR);
        return refused(UploadOutcome::NotRegular);
    }
    // Every case above returns, so only a value outside the enumerators gets here.
    return refused(UploadOutcome::NotOpened, EIO);
}

}  // namespace

UploadResult upload(const std::filesystem::path& path, SerialPort& port, UploadProgress& progress) {
    const FileRead file = plumbing::readRegularFile(path, kMaxUploadBytes);
    if (const std::optional<UploadResult> refusedFile = refusal(file))
        return *refusedFile;

    UploadResult result;
    result.total = static_cast<std::int64_t>(file.bytes.size());
    progress.fileRead(file.bytes);
    try {
        // An empty file gets only this call, with total 0, which progressPercent cannot divide by.
        if (!progress.sent(0, result.total, 0)) {
            result.outcome = UploadOutcome::Stopped;
            return result;
        }
        for (const std::uint8_t byte : file.bytes) {
            port.writeByte(kCommandByte);
            port.writeByte(byte);
            // A differing echo does not end the loop. Three data bytes make seven writes, end byte
            // included, and three reads.
            result.echoes.add(byte, port.readByte());
            if (!progress.sent(result.echoes.bytes(), result.total, result.echoes.mismatchCount())) {
                result.outcome = UploadOutcome::Stopped;
                return result;
            }
        }
        port.writeByte(kEndByte);
    } catch (const SerialError& error) {
        result.outcome = UploadOutcome::SerialFailed;
        result.serialText = error.what();
        result.error = error.code();
        return result;
    }
    // An empty optional differs from any version, so a vanished file counts as changed.
    result.fileChanged = plumbing::currentVersion(path) != file.version;
    return result;
}

}  // namespace cartsend
