// A cache that forgets its earliest-stored half when it grows past its cap.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

namespace vantel::hierarchy_resolution {

inline constexpr std::size_t EXTERNAL_CACHE_MAX = 4096;

template <typename Value>
class CappedCache {
public:
    // A weight of 2 halves the cap (names that cost twice as much to keep).
    explicit CappedCache(std::size_t weight = 1) : limit_(EXTERNAL_CACHE_MAX / weight) {}

    const Value* find(const std::string& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &it->second->second;
    }

    // Applies the cap, then stores (a stored key moves to the newest place).
    const Value& store(std::string key, Value value) {
        erase(key);
        if (entries_.size() > limit_) {
            for (std::size_t i = 0; i < limit_ / 2 && !entries_.empty(); ++i) {
                index_.erase(entries_.front().first);
                entries_.pop_front();
            }
        }
        entries_.emplace_back(std::move(key), std::move(value));
        index_.emplace(entries_.back().first, std::prev(entries_.end()));
        return entries_.back().second;
    }

    void erase(const std::string& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return;
        entries_.erase(it->second);
        index_.erase(it);
    }

    template <typename Predicate>
    void erase_if(Predicate drop) {
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (drop(it->first, it->second)) {
                index_.erase(it->first);
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::size_t size() const { return entries_.size(); }
    void clear() {
        entries_.clear();
        index_.clear();
    }

private:
    std::size_t limit_;
    std::list<std::pair<std::string, Value>> entries_;  // in store order
    std::unordered_map<std::string, typename std::list<std::pair<std::string, Value>>::iterator> index_;
};

}  // namespace vantel::hierarchy_resolution
