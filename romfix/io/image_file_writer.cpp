/*
 * Turns the Replace choice into plumbing rules and returns the result of plumbing::replaceFile as
 * it is.
 */
#include "romfix/io/image_file_writer.h"

namespace romfix {

WriteResult writeImageFile(const std::filesystem::path& target, const Image& image, Replace replace) {
    plumbing::ReplaceRules rules;
    rules.mayReplace = replace == Replace::Allowed;
    rules.temporaryPrefix = ".romfix-";
    rules.temporarySuffix = ".tmp";
    return plumbing::replaceFile(target, image, rules);
}

}  // namespace romfix
