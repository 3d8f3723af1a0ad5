// Interned texts: each distinct text is stored once and named by a 32-bit id.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vantel {

class StringPool {
public:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    std::uint32_t intern(std::string_view text) {
        auto it = ids_.find(text);
        if (it != ids_.end()) return it->second;
        texts_.emplace_back(text);
        const auto id = static_cast<std::uint32_t>(texts_.size() - 1);
        ids_.emplace(texts_.back(), id);
        return id;
    }
    // The id of a text already interned, or kNone.
    std::uint32_t find(std::string_view text) const {
        auto it = ids_.find(text);
        return it == ids_.end() ? kNone : it->second;
    }
    const std::string& text(std::uint32_t id) const { return texts_[id]; }
    std::size_t size() const { return texts_.size(); }
    void clear() {
        ids_.clear();
        texts_.clear();
    }

private:
    std::deque<std::string> texts_;  // a deque keeps the views in ids_ valid as it grows
    std::unordered_map<std::string_view, std::uint32_t> ids_;
};

}  // namespace vantel
