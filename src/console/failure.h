// Run-time failures of the console layer: a closed set of causes, each
// named where the failure is raised, and the one sentence a user is told.
#pragma once

#include <stdexcept>
#include <string>

namespace korv::console {

// What a run-time failure is about; each has one sentence (failureSentence).
enum class FailureCause {
    OpenFile,        // a file could not be opened or created
    ReadFile,        // an open file could not be read
    WriteFile,       // an open file could not be written or closed
    NotRegularFile,  // a FIFO, device or socket where a file was expected
    FolderGone,      // the working folder has been removed
    StartCommand,    // the command interpreter could not be started
    Operation,       // an operation was asked for something it cannot do
    NotTrusted,      // a file others may change is not acted on
};

// A run-time failure of a console operation, with its cause.
class RuntimeFailure : public std::runtime_error {
public:
    RuntimeFailure(FailureCause cause, std::string operation, std::string fileName, std::string systemError);

    FailureCause cause() const { return cause_; }
    const std::string& operation() const { return operation_; }
    // The file as the caller named it; for FolderGone, the folder.
    const std::string& fileName() const { return fileName_; }
    const std::string& systemError() const { return systemError_; }

private:
    FailureCause cause_;
    std::string operation_;
    std::string fileName_;
    std::string systemError_;
};

// The failure as one sentence for a user, without a full stop:
// "AUTOEXE.BAT could not be written: Is a directory".
std::string failureSentence(const RuntimeFailure& failure);

}  // namespace korv::console
