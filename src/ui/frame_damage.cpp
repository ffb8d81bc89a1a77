/*
 * Finds the pixels a frame changes by hashing its triangles into a grid of tiles, and cuts the
 * draw data down to those pixels. FrameDamage::update folds each triangle into the tiles it can
 * touch, compares the tiles with the last frame's and joins the differing ones into rectangles.
 * DamageClip takes such rectangles and swaps shorter command and index buffers into the draw lists
 * until it is destroyed. Both go through command_scissor and each_triangle, so a triangle hashed
 * into a changed tile is also among those drawn again there. The hashes carry over from one update
 * to the next, so a frame passed to update has to reach the screen or be followed by forget.
 */
#include "ui/frame_damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantoril::ui {
namespace {

// The multiplication between two values makes the result depend on their order, so the same
// triangles drawn in another order give another hash. With the same v, two different h stay
// different: each step can be undone.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h ^= v;
    h *= 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    return h;
}

// Compares floats by representation, not by value: 0.0 and -0.0 count as different, which costs at
// most a needless redraw.
std::uint64_t bits(float a, float b) {
    std::uint32_t x = 0, y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return (static_cast<std::uint64_t>(x) << 32) | y;
}

// Far beyond any frame buffer, so that a coordinate converts to int safely.
// Rounded by hand: std::floor and std::ceil are calls into libm here.
int to_pixel(float v, bool up) {
    const float limit = 1.0e7f;
    v = std::clamp(v, -limit, limit);
    const int whole = static_cast<int>(v);  // toward zero
    const auto exact = static_cast<float>(whole);
    // The cast drops the fraction, so only one direction needs a correction on each side of zero:
    // -2.5 becomes -2, which is already right for up, while down steps on to -3.
    if (up) return exact < v ? whole + 1 : whole;
    return exact > v ? whole - 1 : whole;
}

// Rectangles that don't meet give edges in the wrong order, which empty() reports; callers test
// that before they use the result.
PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Walks the triangles of a command with the pixels each can touch: its
// vertices' bounds, a pixel wider on every side, within the scissor.
template <typename Visit>
void each_triangle(const ImDrawData& data, const ImDrawList& list, const ImDrawCmd& cmd, const PixelRect& scissor,
                   Visit&& visit) {
    const ImVec2 off = data.DisplayPos, scale = data.FramebufferScale;
    const ImDrawVert* vertices = list.VtxBuffer.Data + cmd.VtxOffset;
    const ImDrawIdx* indices = list.IdxBuffer.Data + cmd.IdxOffset;
    // Vertices left from the command's offset on. The inner min keeps the unsigned subtraction
    // from wrapping: an offset past the end leaves 0, and then no triangle passes the index check
    // below.
    const auto vertex_count = static_cast<unsigned>(list.VtxBuffer.Size) - std::min<unsigned>(
                                  cmd.VtxOffset, static_cast<unsigned>(list.VtxBuffer.Size));
    const unsigned count = std::min<unsigned>(
        cmd.ElemCount, static_cast<unsigned>(list.IdxBuffer.Size) - std::min<unsigned>(
                           cmd.IdxOffset, static_cast<unsigned>(list.IdxBuffer.Size)));
    // An incomplete triangle at the end is dropped.
    for (unsigned i = 0; i + 3 <= count; i += 3) {
        const ImDrawIdx a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a >= vertex_count || b >= vertex_count || c >= vertex_count) continue;
        const ImDrawVert& va = vertices[a];
        const ImDrawVert& vb = vertices[b];
        const ImDrawVert& vc = vertices[c];
        const float min_x = (std::min({va.pos.x, vb.pos.x, vc.pos.x}) - off.x) * scale.x;
        const float max_x = (std::max({va.pos.x, vb.pos.x, vc.pos.x}) - off.x) * scale.x;
        const float min_y = (std::min({va.pos.y, vb.pos.y, vc.pos.y}) - off.y) * scale.y;
        const float max_y = (std::max({va.pos.y, vb.pos.y, vc.pos.y}) - off.y) * scale.y;
        // At scale 1, a triangle from x 10.2 to 12.7 rounds out to 10 and 13 and is widened to 9
        // and 14, so pixels 9 to 13 count as touched.
        const PixelRect touched = intersect(
            {to_pixel(min_x, false) - 1, to_pixel(min_y, false) - 1, to_pixel(max_x, true) + 1, to_pixel(max_y, true) + 1},
            scissor);
        if (touched.empty()) continue;
        // i counts from the command's own IdxOffset, not from the start of the list's index
        // buffer.
        visit(i, touched, va, vb, vc);
    }
}

}  // namespace

PixelRect frame_buffer_rect(const ImDrawData& data) {
    return {0, 0, static_cast<int>(data.DisplaySize.x * data.FramebufferScale.x),
            static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y)};
}

PixelRect command_scissor(const ImDrawData& data, const ImDrawCmd& cmd) {
    // The renderer's own arithmetic, so that the box is the pixels it writes.
    const PixelRect frame = frame_buffer_rect(data);
    const int fb_height = frame.y1;
    const ImVec2 off = data.DisplayPos, scale = data.FramebufferScale;
    const ImVec2 clip_min((cmd.ClipRect.x - off.x) * scale.x, (cmd.ClipRect.y - off.y) * scale.y);
    const ImVec2 clip_max((cmd.ClipRect.z - off.x) * scale.x, (cmd.ClipRect.w - off.y) * scale.y);
    // Written as negated comparisons so that a NaN edge also ends here and never reaches the casts
    // below.
    if (!(clip_max.x > clip_min.x) || !(clip_max.y > clip_min.y)) return {};
    const float limit = 1.0e7f;
    auto whole = [&](float v) { return static_cast<int>(std::clamp(v, -limit, limit)); };
    const int x = whole(clip_min.x);
    // OpenGL counts rows from the bottom, and position and height are cut to whole pixels
    // separately. In a buffer 100 high, a clip from y 10.5 to 20.25 gives gl_y 79 and h 9, so rows
    // 12 to 20 from the top; rounding the two edges directly would give other rows.
    const int gl_y = whole(fb_height - clip_max.y);
    const int w = whole(clip_max.x - clip_min.x);
    const int h = whole(clip_max.y - clip_min.y);
    const int bottom = fb_height - gl_y;
    return intersect({x, bottom - h, x + w, bottom}, frame);
}

// The returned reference is to a member that the next call clears and refills.
const std::vector<PixelRect>& FrameDamage::update(const ImDrawData& data, std::uint64_t textures) {
    rects_.clear();
    const PixelRect frame = frame_buffer_rect(data);
    if (frame.empty()) {
        // Nothing is hashed for a frame without pixels, so the next one that has some counts as
        // changed throughout.
        known_ = false;
        return rects_;
    }
    bool whole = !known_ || frame.x1 != width_ || frame.y1 != height_ || textures != textures_;
    width_ = frame.x1;
    height_ = frame.y1;
    textures_ = textures;
    // Rounded up so that a partial tile at the edge counts: a width of 1380 needs 44 columns, the
    // last one 4 pixels wide.
    columns_ = (width_ + kDamageTileWidth - 1) / kDamageTileWidth;
    rows_ = (height_ + kDamageTileHeight - 1) / kDamageTileHeight;
    // After the swap at the end of the last call this buffer holds older hashes, so each tile is
    // set anew. A tile that no triangle touches keeps this start value in both frames and compares
    // equal.
    tiles_.assign(static_cast<std::size_t>(columns_) * rows_, 0x243F6A8885A308D3ull);
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback) {
                // What a callback paints is not in the draw data.
                whole = true;
                // The other commands are still hashed, since the next frame is compared with these
                // tiles.
                continue;
            }
            const PixelRect scissor = command_scissor(data, cmd);
            if (scissor.empty()) continue;
            std::uint64_t key = mix(mix(0, bits(static_cast<float>(scissor.x0), static_cast<float>(scissor.y0))),
                                    bits(static_cast<float>(scissor.x1), static_cast<float>(scissor.y1)));
            // Only the texture's identity goes in; new contents under the same id show through the
            // textures argument instead.
            key = mix(key, reinterpret_cast<std::uintptr_t>(cmd.TextureId));
            each_triangle(data, list, cmd, scissor,
                          [&](unsigned, const PixelRect& touched, const ImDrawVert& a, const ImDrawVert& b,
                              const ImDrawVert& c) {
                              std::uint64_t h = key;
                              for (const ImDrawVert* v : {&a, &b, &c}) {
                                  h = mix(h, bits(v->pos.x, v->pos.y));
                                  h = mix(h, bits(v->uv.x, v->uv.y));
                                  h = mix(h, v->col);
                              }
                              // touched is half-open, hence the - 1: x from 30 to 64 covers
                              // columns 0 and 1, not 2. It also lies within the frame, which keeps
                              // the tile indices in bounds.
                              const int tx1 = (touched.x1 - 1) / kDamageTileWidth;
                              const int ty1 = (touched.y1 - 1) / kDamageTileHeight;
                              for (int ty = touched.y0 / kDamageTileHeight; ty <= ty1; ++ty) {
                                  std::uint64_t* row = tiles_.data() + static_cast<std::size_t>(ty) * columns_;
                                  for (int tx = touched.x0 / kDamageTileWidth; tx <= tx1; ++tx)
                                      row[tx] = mix(row[tx], h);
                              }
                          });
        }
    }
    // The size check keeps the comparison below within last_.
    if (whole || last_.size() != tiles_.size()) {
        rects_.push_back(frame);
    } else {
        // Runs of changed tiles in each row; a run that continues one of the
        // row above with the same columns grows it.
        std::vector<std::size_t> open, next;
        for (int ty = 0; ty < rows_; ++ty) {
            next.clear();
            const std::size_t base = static_cast<std::size_t>(ty) * columns_;
            for (int tx = 0; tx < columns_;) {
                if (tiles_[base + tx] == last_[base + tx]) {
                    ++tx;
                    continue;
                }
                int end = tx;
                while (end < columns_ && tiles_[base + end] != last_[base + end]) ++end;
                const PixelRect run{tx * kDamageTileWidth, ty * kDamageTileHeight,
                                    std::min(end * kDamageTileWidth, width_),
                                    std::min((ty + 1) * kDamageTileHeight, height_)};
                // open holds positions in rects_, as push_back may move the elements. If columns 2
                // and 3 change in rows 5 and 6, the first run is x 64 to 128, y 80 to 96; the
                // second starts at y 96 with the same columns and stretches it to y 112.
                auto grown = std::find_if(open.begin(), open.end(), [&](std::size_t r) {
                    return rects_[r].x0 == run.x0 && rects_[r].x1 == run.x1 && rects_[r].y1 == run.y0;
                });
                if (grown != open.end()) {
                    rects_[*grown].y1 = run.y1;
                    next.push_back(*grown);
                } else {
                    next.push_back(rects_.size());
                    rects_.push_back(run);
                }
                tx = end;
            }
            // Only rectangles that reach the bottom of this row can grow in the next one.
            open.swap(next);
        }
    }
    // Done for whole frames too, so that the next call has something to compare with.
    last_.swap(tiles_);
    known_ = true;
    return rects_;
}

double FrameDamage::changed_share() const {
    if (width_ <= 0 || height_ <= 0) return 0;
    long long area = 0;
    // The rectangles don't overlap, so their areas add up without counting a pixel twice.
    for (const PixelRect& r : rects_) area += r.area();
    return static_cast<double>(area) / (static_cast<double>(width_) * height_);
}

DamageClip::DamageClip(ImDrawData& data, const std::vector<PixelRect>& rects) {
    kept_.reserve(static_cast<std::size_t>(data.CmdListsCount));
    // Per command: the rectangles it meets, cut to its scissor, and the
    // triangles of each, found in one walk over the command's triangles.
    std::vector<PixelRect> boxes;
    // Kept across commands and only ever enlarged, so that the inner vectors reuse their memory;
    // entries past boxes.size() are left over from earlier commands and not read.
    std::vector<std::vector<ImDrawIdx>> parts;
    const ImVec2 off = data.DisplayPos, scale = data.FramebufferScale;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        ImDrawList& list = *data.CmdLists[n];
        // Made in place (an ImVector has no move, and its copy of an empty one
        // passes memcpy a null pointer); reserved, so the reference stays.
        Kept& kept = kept_.emplace_back();
        kept.list = &list;
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback) {
                // Callbacks pass through unchanged and keep their place among the commands.
                kept.commands.push_back(cmd);
                continue;
            }
            const PixelRect scissor = command_scissor(data, cmd);
            if (scissor.empty()) continue;
            boxes.clear();
            for (const PixelRect& rect : rects) {
                const PixelRect box = intersect(scissor, rect);
                if (!box.empty()) boxes.push_back(box);
            }
            if (boxes.empty()) continue;
            if (parts.size() < boxes.size()) parts.resize(boxes.size());
            for (std::size_t b = 0; b < boxes.size(); ++b) parts[b].clear();
            const ImDrawIdx* indices = list.IdxBuffer.Data + cmd.IdxOffset;
            each_triangle(data, list, cmd, scissor,
                          [&](unsigned i, const PixelRect& touched, const ImDrawVert&, const ImDrawVert&,
                              const ImDrawVert&) {
                              for (std::size_t b = 0; b < boxes.size(); ++b) {
                                  if (intersect(touched, boxes[b]).empty()) continue;
                                  // A triangle that spans several boxes is copied into each. As
                                  // the boxes are disjoint, the scissors keep a translucent one
                                  // from blending twice on a pixel, and within a box the drawing
                                  // order is kept.
                                  parts[b].insert(parts[b].end(), indices + i, indices + i + 3);
                              }
                          });
            for (std::size_t b = 0; b < boxes.size(); ++b) {
                const std::vector<ImDrawIdx>& part_indices = parts[b];
                if (part_indices.empty()) continue;
                const PixelRect& box = boxes[b];
                ImDrawCmd part = cmd;
                // The indices move to a new buffer, but their values still count from the
                // command's VtxOffset, which the copy keeps because the vertex buffer is
                // untouched.
                part.IdxOffset = static_cast<unsigned>(kept.indices.Size);
                part.ElemCount = static_cast<unsigned>(part_indices.size());
                const int first = kept.indices.Size;
                kept.indices.resize(first + static_cast<int>(part_indices.size()));
                std::memcpy(kept.indices.Data + first, part_indices.data(), part_indices.size() * sizeof(ImDrawIdx));
                // A clip rectangle of whole pixels, which the renderer turns
                // back into exactly this box.
                part.ClipRect = ImVec4(static_cast<float>(box.x0) / scale.x + off.x,
                                       static_cast<float>(box.y0) / scale.y + off.y,
                                       static_cast<float>(box.x1) / scale.x + off.x,
                                       static_cast<float>(box.y1) / scale.y + off.y);
                kept.commands.push_back(part);
            }
        }
        // From here kept holds the list's original buffers. The list must outlive this object,
        // whose destructor writes to it through the stored pointer.
        list.CmdBuffer.swap(kept.commands);
        list.IdxBuffer.swap(kept.indices);
    }
}

// The same swap again puts the originals back; the narrowed buffers are then freed with kept_.
DamageClip::~DamageClip() {
    for (Kept& kept : kept_) {
        kept.list->CmdBuffer.swap(kept.commands);
        kept.list->IdxBuffer.swap(kept.indices);
    }
}

}  // namespace vantoril::ui
