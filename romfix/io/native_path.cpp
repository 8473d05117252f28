/*
 * Encodes a Qt string with QFile and builds the standard path from those bytes.
 */
#include "romfix/io/native_path.h"

#include <QFile>

namespace romfix {

std::filesystem::path toNativePath(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    return std::filesystem::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace romfix
