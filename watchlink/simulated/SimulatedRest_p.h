#pragma once

#include <cstddef>
#include <string>

// The simulated watch's side of the REST tunnel: canned answers to the requests it knows.
namespace SimulatedRest {

// The serialised reply to the tunnel message in `request` (`size` bytes; a message that does
// not parse is answered from whatever part of it did). Every GET of "/api/version" or
// "/api/1/settings" adds its body to one response carrying `status`; the settings body is
// the folder's "settingsSync" file when it can be read.
std::string answer(const unsigned char *request, std::size_t size, int status, const std::string &folder);

} // namespace SimulatedRest
