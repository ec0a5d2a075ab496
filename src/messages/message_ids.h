// Identifiers of every message the tool can show, with their symbolic names.
#pragma once

#include <cstdint>

// 0 means no error; every other identifier is negative. Identifiers
// without a symbolic name are known to the message file only by their
// decimal form; their constant names here are for the code alone.
using MessageId = std::int32_t;

#define KV_MESSAGE(constant, id, text) inline constexpr MessageId constant = id;
#define KV_MESSAGE_UNNAMED(constant, id, text) inline constexpr MessageId constant = id;
#include "messages/message_list.h"
#undef KV_MESSAGE
#undef KV_MESSAGE_UNNAMED
