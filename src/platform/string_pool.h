// Interned texts: each distinct text is stored once and named by a 32-bit id.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantel {

class StringPool {
public:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    std::uint32_t intern(std::string_view text) {
        const std::size_t hash = hash_of(text);
        std::size_t at = slot_of(text, hash);
        if (slots_.empty() || slots_[at].id == kNone) {
            if ((texts_.size() + 1) * 2 > slots_.size()) {
                grow();
                at = slot_of(text, hash);
            }
            texts_.emplace_back(text);
            const auto id = static_cast<std::uint32_t>(texts_.size() - 1);
            slots_[at] = Slot{tag_of(hash), id};
            return id;
        }
        return slots_[at].id;
    }
    // The id of a text already interned, or kNone.
    std::uint32_t find(std::string_view text) const {
        if (slots_.empty()) return kNone;
        return slots_[slot_of(text, hash_of(text))].id;
    }
    const std::string& text(std::uint32_t id) const { return texts_[id]; }
    std::size_t size() const { return texts_.size(); }
    void clear() {
        slots_.clear();
        texts_.clear();
    }

private:
    // Open addressing with linear probing; each slot keeps a part of its
    // text's hash, so a probe compares texts only when that part matches.
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t id = kNone;
    };
    static std::size_t hash_of(std::string_view text) { return std::hash<std::string_view>{}(text); }
    static std::uint32_t tag_of(std::size_t hash) { return static_cast<std::uint32_t>(hash >> 32) | 1u; }

    // The slot holding the text, or the empty slot where it would go.
    std::size_t slot_of(std::string_view text, std::size_t hash) const {
        if (slots_.empty()) return 0;
        const std::size_t mask = slots_.size() - 1;
        const std::uint32_t tag = tag_of(hash);
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = slots_[at];
            if (slot.id == kNone || (slot.tag == tag && texts_[slot.id] == text)) return at;
        }
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.id == kNone) continue;
            std::size_t at = hash_of(texts_[slot.id]) & mask;
            while (slots_[at].id != kNone) at = (at + 1) & mask;
            slots_[at] = slot;
        }
    }

    std::deque<std::string> texts_;  // a deque keeps references to texts valid as it grows
    std::vector<Slot> slots_;        // a power of two in size, at most half full
};

}  // namespace vantel
