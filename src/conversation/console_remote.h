#pragma once
// Console documents for remote viewers: the host publishes a console as a header
// and one record per row, versioned by the row's revision; a viewer replaces its
// console's rows with a received document once its bounds hold.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "conversation/console_state.h"
#include "json/value.h"

namespace vantoril::conversation {

inline constexpr std::size_t kRemoteTranscriptRowLimit = 2000;
inline constexpr std::size_t kRemoteTranscriptOutputLimit = 262400;

// The host's document of one console, as the document sync keeps it.
class ConsoleDocumentStore {
public:
    virtual ~ConsoleDocumentStore() = default;
    // Stores the header when it differs from the stored one.
    virtual Result<void> publish_document_state(const json::Value& header) = 0;
    virtual Result<void> remove_document_records_except(const std::vector<std::string>& ids) = 0;
    virtual std::optional<std::uint64_t> document_record_revision(std::string_view id) const = 0;
    // Stores or replaces the record keyed by the object's `id`.
    virtual Result<void> put_document_record(json::Value row_object, std::uint64_t revision) = 0;
    // The console change count of the last complete publication.
    virtual std::optional<std::uint64_t>& published_change_count() = 0;
};

// The header of a console's document: display name, provider, trimmed.
json::Value console_document_header(const StructuredConsole& console);
// The record value of a row: its JSON object under its published key.
Result<json::Value> console_row_record(const ConsoleEntry& entry);
// The identifier of every row, in row order.
std::vector<std::string> collect_console_row_ids(const StructuredConsole& console);
// Publishes what changed since the last publication; the first failure stops it.
Result<void> publish_console_documents(const StructuredConsole& console, ConsoleDocumentStore& store);

// A full snapshot, each row under its own key.
ConsoleDocument project_console_for_remote(const StructuredConsole& console);

// Viewer side: replaces the rows with the document's, or refuses it whole.
Result<void> read_remote_transcript_page(StructuredConsole& viewer_console, const ConsoleDocument& document);

}  // namespace vantoril::conversation
