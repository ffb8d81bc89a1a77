/*
 * Maps document selectors, page requests and pages to JSON through static descriptors, and cuts a
 * host document into pages that the viewer joins again. build_document_page keeps no state: it
 * stamps each page with the digest of the whole encoding. assemble_document_page keeps its
 * progress in the caller's PageAssembly; pages must arrive in order from offset 0, and the text is
 * handed over only when its own digest matches the stamped one.
 */
#include "document_sync/document_selector.h"

#include "base/sha256.h"
#include "json/writer.h"
#include "workspace_net/remote_protocol_names.h"
#include "workspace_net/tagged_enums.h"

namespace vantoril::document_sync {

using json::field;
using json::FieldDesc;
using json::Presence;
using json::RecordDesc;

const json::EnumDesc& json_enum(Document*) {
    return workspace_net::tagged_enum<Document>(workspace_net::kDocumentNames);
}

// Used only for variants that carry fields. The name is spelled from the variant, so GitDiff gives
// "struct variant Document::GitDiff"; the tables are static because callers get a reference to
// them.
#define DOCUMENT_BODY(Variant, ...)                                                 \
    const RecordDesc& json_record(Document::Variant*) {                             \
        using R = Document::Variant;                                                \
        static const FieldDesc fields[] = {__VA_ARGS__};                            \
        static const RecordDesc desc{"struct variant Document::" #Variant, fields}; \
        return desc;                                                                \
    }
DOCUMENT_BODY(GitDiff, field<&R::path>("path"))
DOCUMENT_BODY(Conversation, field<&R::agent>("agent"))
DOCUMENT_BODY(Diagnostics, field<&R::agent>("agent"))
DOCUMENT_BODY(Provider, field<&R::agent>("agent"))
DOCUMENT_BODY(Approvals, field<&R::agent>("agent"))
DOCUMENT_BODY(Plan, field<&R::name>("name"))
DOCUMENT_BODY(Terminal, field<&R::agent>("agent"), json::defaulted<&R::scroll>("scroll"))
DOCUMENT_BODY(Folders, field<&R::path>("path"))
DOCUMENT_BODY(Plugin, field<&R::plugin>("plugin"))
DOCUMENT_BODY(Image, field<&R::agent>("agent"), field<&R::path>("path"))
#undef DOCUMENT_BODY

const RecordDesc& json_record(PageRequest*) {
    using R = PageRequest;
    static const FieldDesc fields[] = {field<&R::document>("document"),
                                       field<&R::revision>("revision", Presence::Optional),
                                       field<&R::offset>("offset"), field<&R::limit>("limit")};
    static const RecordDesc desc{"struct Request", fields};
    return desc;
}
const RecordDesc& json_record(Page*) {
    using R = Page;
    static const FieldDesc fields[] = {field<&R::document>("document"), field<&R::revision>("revision"),
                                       field<&R::offset>("offset"), field<&R::total>("total"),
                                       field<&R::bytes>("bytes")};
    static const RecordDesc desc{"struct Page", fields};
    return desc;
}

// The selector, the page request and the page are written and read through
// their descriptors above; the text writer sizes its own buffer.
std::string encode_document_selector_json(const Document& document) {
    return json::write_to_text(document, json::TextForm::Compact);
}

Result<Document> read_document_selector(std::string_view bytes) { return json::read_record_from_bytes<Document>(bytes); }

Result<Page> build_document_page(const PageRequest& request, std::string_view document_bytes) {
    // An offset equal to the size passes and gives an empty page, which an empty document needs:
    // its one page has offset 0 and total 0.
    if (request.limit < 1 || request.limit > kPageSize || request.offset > document_bytes.size())
        return fail("Invalid document page bounds");
    // Hashed anew for every request, so a viewer that still names the revision of its earlier
    // pages is refused once the document has changed.
    std::string revision = base::sha256_hex(document_bytes);
    if (request.revision && *request.revision != revision)
        return fail("Document changed; restart from its current revision");
    const auto from = static_cast<std::size_t>(request.offset);
    // The last page is cut at the end: for 30000 bytes, offset 24576 and limit 12288, the sum
    // 36864 becomes 30000 and 5424 bytes remain.
    const std::size_t to = std::min<std::size_t>(document_bytes.size(), from + static_cast<std::size_t>(request.limit));
    return Page{request.document, std::move(revision), request.offset, document_bytes.size(),
                std::vector<std::uint8_t>(document_bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                          document_bytes.begin() + static_cast<std::ptrdiff_t>(to))};
}

Result<std::optional<std::string>> assemble_document_page(PageAssembly& assembly, const Page& page) {
    const std::uint64_t count = page.bytes.size();
    // The offset is checked before the unsigned subtraction, which would otherwise wrap. With
    // total 100 and offset 90, 10 bytes pass and 11 fail. An empty page is taken only when the
    // total is 0.
    if (count > kPageSize || page.total > kMaxPagedDocument || page.offset > page.total ||
        page.total - page.offset < count || (count == 0 && page.total != 0))
        return fail("Invalid document page");
    // Checked in place: copying the bytes received so far for every page would
    // make a long document cost its size squared.
    if (page.offset == 0) {
        // Offset 0 starts over, whatever read was in progress.
        assembly.document = page.document;
        assembly.revision = page.revision;
        assembly.total = page.total;
        assembly.received.clear();
    } else if (!assembly.document || !(*assembly.document == page.document) || assembly.revision != page.revision ||
               assembly.total != page.total || assembly.received.size() != page.offset) {
        // The bytes received so far stay, so the page that does continue them can still follow.
        return fail("Document page sequence or revision changed");
    }
    assembly.received.append(page.bytes.begin(), page.bytes.end());
    if (assembly.received.size() < assembly.total) return std::optional<std::string>{};
    if (base::sha256_hex(assembly.received) != assembly.revision) {
        // With nothing received, only a page at offset 0 can be accepted next.
        assembly.received.clear();
        return fail("Document digest mismatch");
    }
    std::string whole = std::move(assembly.received);
    // A moved-from string has unspecified content; the clear makes it empty for the next read.
    assembly.received.clear();
    return std::optional<std::string>{std::move(whole)};
}

}  // namespace vantoril::document_sync
