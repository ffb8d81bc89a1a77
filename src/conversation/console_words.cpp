#include "conversation/console_words.h"

namespace vantoril::conversation {

VANTORIL_JSON_UNIT_ENUM(Author, "Author", "Agent", "User", "Local")
VANTORIL_JSON_UNIT_ENUM(Panel, "Panel", "Text", "Tool", "Command")
VANTORIL_JSON_UNIT_ENUM(Severity, "Severity", "Neutral", "Ok", "Warn", "Bad")

}  // namespace vantoril::conversation
