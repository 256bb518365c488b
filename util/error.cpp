/*
 * Throws CommandErrors whose code is kept twice: as what() and code().
 */
#include "util/error.hpp"

namespace quittel {

CommandError::CommandError(std::string code) : std::runtime_error(code), code_(std::move(code)) {}

void fail(const std::string& code) { throw CommandError(code); }

}  // namespace quittel
