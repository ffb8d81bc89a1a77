#pragma once
// The coordination rows of a shared workspace (rooms, agents, tasks, manager
// roles) built from the manager state and published on the record stream.
#include <cstdint>

#include "document_sync/document_server.h"
#include "document_sync/record_stream.h"
#include "manager/manager_records.h"

namespace vantoril::tools::handlers {

using document_sync::AgentRow;
using document_sync::CatchupRequest;
using document_sync::Change;
using document_sync::check_document_state_limits;
using document_sync::collect_catchup_events;
using document_sync::DocumentRows;
using document_sync::format_document_row_key;
using document_sync::ManagerRow;
using document_sync::Record;
using document_sync::RecordedEvent;
using document_sync::RemoveChange;
using document_sync::ResyncRequired;
using document_sync::RoomRow;
using document_sync::SnapshotBegin;
using document_sync::SnapshotEnd;
using document_sync::SnapshotPage;
using document_sync::StreamBinding;
using document_sync::StreamCursor;
using document_sync::StreamEvent;
using document_sync::StreamMessage;
using document_sync::StreamOutcome;
using document_sync::TaskRow;
using document_sync::UpsertChange;
using document_sync::write_stream_message;
using CoordinationStream = document_sync::RecordStream;
using CoordinationReplica = document_sync::RecordStreamState;

DocumentRows build_coordination_rows(const manager::ManagerSnapshot& state, std::uint64_t workspace_id);
StreamOutcome publish_coordination_rows(CoordinationStream& stream, const manager::ManagerSnapshot& state,
                                        std::uint64_t workspace_id);
// Publishes the workspace's rows into a source shared with its servers unless
// `revision` of the manager state is in it already. The revision is marked
// published, and the servers woken, only when the publish succeeded, so a
// refused one is tried again the next time.
StreamOutcome publish_coordination_source(document_sync::RecordStreamSource& source,
                                          const manager::ManagerSnapshot& state, std::uint64_t workspace_id,
                                          std::uint64_t revision);
inline std::variant<std::vector<StreamMessage>, StreamOutcome> build_coordination_snapshot(
    const CoordinationStream& stream) {
    return document_sync::build_record_snapshot(stream);
}
inline StreamOutcome apply_coordination_stream_message(CoordinationReplica& replica, const StreamMessage& message) {
    return document_sync::apply_record_stream_message(replica, message);
}

}  // namespace vantoril::tools::handlers
