#pragma once
// Words of a structured console row: who it speaks for, how it is drawn, its tone.
#include <cstdint>

#include "json/record.h"

namespace vantoril::conversation {

enum class Author : std::uint8_t { Agent, User, Local };
const json::EnumDesc& json_enum(Author*);
enum class Panel : std::uint8_t { Text, Tool, Command };
const json::EnumDesc& json_enum(Panel*);
enum class Severity : std::uint8_t { Neutral, Ok, Warn, Bad };
const json::EnumDesc& json_enum(Severity*);

}  // namespace vantoril::conversation
