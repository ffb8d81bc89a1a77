#pragma once
// Document selectors (tagged by "surface") and the paged reading of a host
// document: the page request, the page, and both ends' checks.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "json/record.h"

namespace vantoril::document_sync {

// Sixteen surfaces, in declaration order.
struct Document {
    struct Notifications {
        bool operator==(const Notifications&) const = default;
    };
    struct GitChanges {
        bool operator==(const GitChanges&) const = default;
    };
    struct GitDiff {
        std::string path;
        bool operator==(const GitDiff&) const = default;
    };
    struct Manager {
        bool operator==(const Manager&) const = default;
    };
    struct Workspace {
        bool operator==(const Workspace&) const = default;
    };
    struct Conversation {
        std::uint64_t agent = 0;
        bool operator==(const Conversation&) const = default;
    };
    struct Diagnostics {
        std::uint64_t agent = 0;
        bool operator==(const Diagnostics&) const = default;
    };
    struct Provider {
        std::uint64_t agent = 0;
        bool operator==(const Provider&) const = default;
    };
    struct Approvals {
        std::uint64_t agent = 0;
        bool operator==(const Approvals&) const = default;
    };
    struct Plans {
        bool operator==(const Plans&) const = default;
    };
    struct Plan {
        std::string name;
        bool operator==(const Plan&) const = default;
    };
    struct Terminal {
        std::uint64_t agent = 0;
        std::uint64_t scroll = 0;  // absent: 0
        bool operator==(const Terminal&) const = default;
    };
    struct Connections {
        bool operator==(const Connections&) const = default;
    };
    struct Folders {
        std::string path;
        bool operator==(const Folders&) const = default;
    };
    struct Plugin {
        std::uint64_t plugin = 0;
        bool operator==(const Plugin&) const = default;
    };
    struct Image {
        std::uint64_t agent = 0;
        std::string path;
        bool operator==(const Image&) const = default;
    };
    std::variant<Notifications, GitChanges, GitDiff, Manager, Workspace, Conversation, Diagnostics, Provider,
                 Approvals, Plans, Plan, Terminal, Connections, Folders, Plugin, Image>
        value;
    bool operator==(const Document&) const = default;
    bool is_conversation() const { return std::holds_alternative<Conversation>(value); }
};

// The compact JSON of a selector; equal selectors have equal encodings, so it
// keys tables of documents.
std::string encode_document_selector_json(const Document& document);
// From a message's JSON text (the tag must be a name).
Result<Document> read_document_selector(std::string_view bytes);

// A viewer's request for one page of a document.
struct PageRequest {
    Document document;
    std::optional<std::string> revision;  // none: a fresh read
    std::uint64_t offset = 0;
    std::uint64_t limit = 0;
    bool operator==(const PageRequest&) const = default;
};

struct Page {
    Document document;
    std::string revision;  // SHA-256 of the whole encoding, lower-case hex
    std::uint64_t offset = 0;
    std::uint64_t total = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Page&) const = default;
};

inline constexpr std::size_t kPageSize = 12288;
inline constexpr std::uint64_t kMaxPagedDocument = 33554432;

// Host: the page of the document's current encoding that the request asks for.
Result<Page> build_document_page(const PageRequest& request, std::string_view document_bytes);

// Viewer: one paged read in progress.
struct PageAssembly {
    std::optional<Document> document;
    std::string revision;
    std::uint64_t total = 0;
    std::string received;
};
// Nothing yet (std::nullopt) until the last page, then the whole document.
Result<std::optional<std::string>> assemble_document_page(PageAssembly& assembly, const Page& page);

const json::EnumDesc& json_enum(Document*);
const json::RecordDesc& json_record(Document::GitDiff*);
const json::RecordDesc& json_record(Document::Conversation*);
const json::RecordDesc& json_record(Document::Diagnostics*);
const json::RecordDesc& json_record(Document::Provider*);
const json::RecordDesc& json_record(Document::Approvals*);
const json::RecordDesc& json_record(Document::Plan*);
const json::RecordDesc& json_record(Document::Terminal*);
const json::RecordDesc& json_record(Document::Folders*);
const json::RecordDesc& json_record(Document::Plugin*);
const json::RecordDesc& json_record(Document::Image*);
const json::RecordDesc& json_record(PageRequest*);
const json::RecordDesc& json_record(Page*);

}  // namespace vantoril::document_sync
