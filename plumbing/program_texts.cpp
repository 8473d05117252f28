#include "plumbing/program_texts.h"

namespace plumbing {

namespace {

constexpr std::string_view kPackage = "vectrex-cart-tools";
constexpr std::string_view kCopyright = "Copyright (C) " PROJECT_COPYRIGHT;
constexpr std::string_view kUsage = "Usage: ";

}  // namespace

std::string_view copyrightLine() {
    return kCopyright;
}

std::string versionText(std::string_view program) {
    std::string text;
    text.append(program).append(" (").append(kPackage).append(") " PROJECT_VERSION "\n");
    text.append(kCopyright).append("\n");
    text.append(
        "License MIT: <https://spdx.org/licenses/MIT.html>\n"
        "This is free software: you are free to change and redistribute it.\n"
        "There is NO WARRANTY, to the extent permitted by law.\n");
    return text;
}

std::string helpClosing() {
    std::string text = "\nReport bugs to: <" PROJECT_BUG_URL ">\n";
    text.append(kPackage).append(" home page: <" PROJECT_HOMEPAGE_URL ">\n");
    return text;
}

std::string withProgramInUsage(std::string help, std::string_view startedAs, std::string_view program) {
    const std::string_view text = help;
    if (!text.starts_with(kUsage) || !text.substr(kUsage.size()).starts_with(startedAs))
        return help;
    const std::string_view after = text.substr(kUsage.size() + startedAs.size());
    // The started path must be the whole word: "romfix" is not "romfix-cli".
    if (!after.empty() && after.front() != ' ' && after.front() != '\n')
        return help;
    help.replace(kUsage.size(), startedAs.size(), program);
    return help;
}

}  // namespace plumbing
