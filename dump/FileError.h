#pragma once

#include "AppError.h"

// A dump's own file (the dump, its state file) could not be written or read:
// told apart from the line's errors, which end a run differently.
class FileError : public AppError {
public:
    using AppError::AppError;
};
