/*
 * Builds two texts from the same failure details: the exception's what() text when a
 * RuntimeFailure is constructed, and on request a sentence for the user. The sentence comes from a
 * constant table searched by cause, and a compile-time check keeps that table in step with the
 * list of causes.
 */
#include "console/failure.h"

#include <cctype>
#include <iterator>

namespace korv::console {

namespace {

// An empty part is left out with its punctuation: "open", "C:A.TXT" and "Is a directory" give open
// "C:A.TXT": Is a directory, keeping the drive prefix that shownName drops.
std::string describe(const std::string& operation, const std::string& fileName, const std::string& systemError) {
    std::string text = operation;
    if (!fileName.empty()) text += " \"" + fileName + "\"";
    if (!systemError.empty()) text += ": " + systemError;
    return text;
}

// The sentence of each cause; %s is the file (or the folder, or the
// operation), as the user would type it.
struct CauseSentence {
    FailureCause cause;
    const char* before;
    const char* after;
};
constexpr CauseSentence kCauseSentences[] = {
    {FailureCause::OpenFile, "", " could not be opened"},
    {FailureCause::ReadFile, "", " could not be read"},
    {FailureCause::WriteFile, "", " could not be written"},
    {FailureCause::NotRegularFile, "", " is not a regular file"},
    {FailureCause::FolderGone, "the folder ", " has been removed"},
    {FailureCause::StartCommand, "the command interpreter ", " could not be started"},
    {FailureCause::Operation, "", " failed"},
    {FailureCause::NotTrusted, "", "'s commands are not run"},
};

// A new cause must go into both this list and the table; adding it to only one stops the build.
constexpr bool everyCauseHasOneSentence() {
    constexpr FailureCause all[] = {FailureCause::OpenFile,     FailureCause::ReadFile,   FailureCause::WriteFile,
                                    FailureCause::NotRegularFile, FailureCause::FolderGone, FailureCause::StartCommand,
                                    FailureCause::Operation, FailureCause::NotTrusted};
    for (FailureCause cause : all) {
        int found = 0;
        for (const auto& entry : kCauseSentences) found += entry.cause == cause;
        if (found != 1) return false;
    }
    return std::size(kCauseSentences) == std::size(all);
}
static_assert(everyCauseHasOneSentence());

// A name as the user sees it in the folder: the drive prefix is the
// system's own way of naming it.
std::string shownName(const std::string& name) {
    // The cast is needed because isalpha is undefined for negative char values. "C:A.TXT" becomes
    // "A.TXT", and "C:" alone becomes empty.
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return name.substr(2);
    return name;
}

}  // namespace

// The base is initialised before the members, so describe reads the strings before they are moved
// from.
RuntimeFailure::RuntimeFailure(FailureCause cause, std::string operation, std::string fileName,
                               std::string systemError)
    : std::runtime_error(describe(operation, fileName, systemError)),
      cause_(cause),
      operation_(std::move(operation)),
      fileName_(std::move(fileName)),
      systemError_(std::move(systemError)) {}

std::string failureSentence(const RuntimeFailure& failure) {
    std::string subject = shownName(failure.fileName());
    if (failure.cause() == FailureCause::Operation) subject = failure.operation();
    // Reached also when the name was only a drive prefix.
    if (subject.empty()) subject = "a file";
    std::string sentence;
    for (const auto& entry : kCauseSentences)
        if (entry.cause == failure.cause()) sentence = entry.before + subject + entry.after;
    if (!failure.systemError().empty()) sentence += ": " + failure.systemError();
    return sentence;
}

}  // namespace korv::console
