#include "hierarchy_resolution/mro.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <queue>
#include <span>

#include "platform/python_repr.h"

namespace vantel::hierarchy_resolution {

namespace {

using Id = std::uint32_t;
using IdChain = std::vector<Id>;

// Names interned to dense ids so that merging works on integers and flat
// tables instead of string hashing.
class Names {
public:
    Id intern(std::string_view name) {
        const auto found = ids_.find(name);
        if (found != ids_.end()) return found->second;
        const auto id = static_cast<Id>(names_.size());
        const std::string& stored = names_.emplace_back(name);  // deque: stable address for the key
        ids_.emplace(stored, id);
        return id;
    }
    const std::string& name(Id id) const { return names_[id]; }
    std::size_t size() const { return names_.size(); }

private:
    std::deque<std::string> names_;
    std::unordered_map<std::string_view, Id> ids_;
};

MroChain to_names(const IdChain& chain, const Names& names) {
    MroChain out;
    out.reserve(chain.size());
    for (Id id : chain) out.push_back(names.name(id));
    return out;
}

struct Cursor {
    const Id* pos;
    const Id* end;
};

// What merges share, sized by the names interned so far; all zeros and
// empty lists between merges.
struct MergeScratch {
    std::vector<std::int32_t> tail_counts;         // per id: its places in the remaining tails
    std::vector<std::vector<std::uint32_t>> heads;  // per id: the cursors whose head it is
    void grow(std::size_t n) {
        tail_counts.resize(n, 0);
        heads.resize(n);
    }
};

[[noreturn]] void fail_inconsistent(const std::vector<Cursor>& cursors, const Names& names, MergeScratch& scratch) {
    std::vector<bool> seen(names.size(), false);
    std::string listed;
    for (const Cursor& c : cursors) {
        if (c.pos == c.end) continue;
        scratch.heads[*c.pos].clear();
        for (const Id* p = c.pos; p != c.end; ++p) {
            if (p != c.pos) scratch.tail_counts[*p] = 0;
            if (seen[*p]) continue;
            seen[*p] = true;
            if (!listed.empty()) listed += ", ";
            listed += python_str_repr(names.name(*p));
        }
    }
    throw InconsistentMro("Inconsistent MRO: cannot linearize {" + listed + "}");
}

// C3 merge of `sequences`, appended to `result`: repeatedly the first head,
// in sequence order, that is in no tail. Rather than pass over every
// sequence per step, which made a class with n bases cost n * n, the
// sequences whose head is in no tail wait in a min-heap of their positions,
// and the others are listed under their head until its last place in a tail
// is passed. A merge thus costs O(L log L) in the total length L.
void merge_ids(std::span<const std::span<const Id>> sequences, MergeScratch& scratch, const Names& names,
               IdChain& result) {
    auto& tail_counts = scratch.tail_counts;
    auto& heads = scratch.heads;
    std::vector<Cursor> cursors;
    cursors.reserve(sequences.size());
    for (auto seq : sequences) {
        if (seq.empty()) continue;
        cursors.push_back({seq.data(), seq.data() + seq.size()});
        for (std::size_t i = 1; i < seq.size(); ++i) ++tail_counts[seq[i]];
    }
    std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> ready;
    for (std::uint32_t k = 0; k < cursors.size(); ++k) {
        const Id head = *cursors[k].pos;
        heads[head].push_back(k);
        if (tail_counts[head] == 0) ready.push(k);
    }
    std::size_t live = cursors.size();
    std::vector<std::uint32_t> moving;
    while (live > 0) {
        // Entries left behind by a cursor that moved on to a head still in a tail.
        while (!ready.empty() &&
               (cursors[ready.top()].pos == cursors[ready.top()].end || tail_counts[*cursors[ready.top()].pos] != 0))
            ready.pop();
        if (ready.empty()) fail_inconsistent(cursors, names, scratch);
        const Id candidate = *cursors[ready.top()].pos;
        result.push_back(candidate);
        moving.swap(heads[candidate]);
        for (const std::uint32_t k : moving) {
            Cursor& c = cursors[k];
            if (++c.pos == c.end) {
                --live;
                continue;
            }
            const Id head = *c.pos;
            heads[head].push_back(k);
            if (--tail_counts[head] == 0)
                for (const std::uint32_t waiting : heads[head]) ready.push(waiting);
        }
        moving.clear();
    }
}

using SharedChain = std::shared_ptr<const IdChain>;

// One linearization in progress: the class, which base comes next, and the
// chains of the bases done so far.
struct Frame {
    Id cls;
    std::size_t next_base = 0;
    std::vector<SharedChain> base_chains;
};

class Linearizer {
public:
    explicit Linearizer(const BasesLookup& bases_of) : bases_of_(bases_of) {}

    MroChain run(std::string_view class_name) {
        const Id root = names_.intern(class_name);
        survey(root);
        SharedChain chain = start(root);
        while (!stack_.empty()) {
            Frame& top = stack_.back();
            const auto& bases = base_ids_[top.cls];
            if (top.next_base < bases.size()) {
                const Id base = bases[top.next_base++];
                if (SharedChain done = start(base)) stack_.back().base_chains.push_back(std::move(done));
                continue;
            }
            SharedChain finished = finish(top);
            const Id cls = top.cls;
            on_path_[cls] = false;
            stack_.pop_back();
            if (stack_.empty()) {
                chain = std::move(finished);
                break;
            }
            if (--uses_[cls] > 0) memo_[cls] = finished;
            stack_.back().base_chains.push_back(std::move(finished));
        }
        return to_names(*chain, names_);
    }

private:
    // Interns every class reachable from the root, records its base ids and
    // counts how often each class is used as a base, so that memoised chains
    // can be released after their last use.
    void survey(Id root) {
        std::vector<Id> pending{root};
        grow();
        surveyed_[root] = true;
        while (!pending.empty()) {
            const Id cls = pending.back();
            pending.pop_back();
            const std::vector<std::string>* bases = bases_of_(names_.name(cls));
            if (bases == nullptr || bases->empty()) continue;
            std::vector<Id> ids;
            ids.reserve(bases->size());
            for (const auto& base : *bases) ids.push_back(names_.intern(base));
            grow();
            for (Id base : ids) {
                ++uses_[base];
                if (!surveyed_[base]) {
                    surveyed_[base] = true;
                    pending.push_back(base);
                }
            }
            base_ids_[cls] = std::move(ids);
        }
    }

    void grow() {
        const std::size_t n = names_.size();
        base_ids_.resize(n);
        uses_.resize(n, 0);
        surveyed_.resize(n, false);
        on_path_.resize(n, false);
        memo_.resize(n);
        scratch_.grow(n);
    }

    // The chain of `cls` when it is known at once (no bases, or linearized
    // earlier in this call); otherwise pushes a frame and returns null.
    SharedChain start(Id cls) {
        if (on_path_[cls]) throw CircularInheritance("Circular inheritance detected: " + names_.name(cls));
        if (memo_[cls]) {
            SharedChain chain = memo_[cls];
            if (--uses_[cls] == 0) memo_[cls].reset();
            return chain;
        }
        if (base_ids_[cls].empty()) return std::make_shared<const IdChain>(IdChain{cls});
        on_path_[cls] = true;
        stack_.push_back(Frame{cls, 0, {}});
        stack_.back().base_chains.reserve(base_ids_[cls].size());
        return nullptr;
    }

    SharedChain finish(const Frame& frame) {
        const auto& bases = base_ids_[frame.cls];
        auto chain = std::make_shared<IdChain>();
        if (bases.size() == 1) {
            // merge([chain(B), [B]]) is chain(B) itself.
            const IdChain& only = *frame.base_chains.front();
            chain->reserve(only.size() + 1);
            chain->push_back(frame.cls);
            chain->insert(chain->end(), only.begin(), only.end());
            return chain;
        }
        std::vector<std::span<const Id>> sequences;
        sequences.reserve(bases.size() + 1);
        std::size_t total = 1;
        for (const auto& base_chain : frame.base_chains) {
            sequences.emplace_back(*base_chain);
            total += base_chain->size();
        }
        sequences.emplace_back(bases);
        chain->reserve(total);
        chain->push_back(frame.cls);
        merge_ids(sequences, scratch_, names_, *chain);
        return chain;
    }

    const BasesLookup& bases_of_;
    Names names_;
    std::vector<std::vector<Id>> base_ids_;
    std::vector<std::uint32_t> uses_;
    std::vector<bool> surveyed_;
    std::vector<bool> on_path_;
    std::vector<SharedChain> memo_;
    MergeScratch scratch_;
    std::vector<Frame> stack_;
};

}  // namespace

MroChain compute_mro(std::string_view class_name, const BasesLookup& bases_of) {
    return Linearizer(bases_of).run(class_name);
}

MroChain compute_mro(std::string_view class_name, const BasesMap& hierarchy) {
    const BasesLookup lookup = [&hierarchy](std::string_view name) -> const std::vector<std::string>* {
        const auto found = hierarchy.find(std::string(name));
        return found == hierarchy.end() ? nullptr : &found->second;
    };
    return compute_mro(class_name, lookup);
}

MroChain merge(std::vector<std::vector<std::string>> sequences) {
    Names names;
    std::vector<IdChain> id_sequences;
    id_sequences.reserve(sequences.size());
    for (const auto& seq : sequences) {
        IdChain ids;
        ids.reserve(seq.size());
        for (const auto& name : seq) ids.push_back(names.intern(name));
        id_sequences.push_back(std::move(ids));
    }
    sequences.clear();  // the input is consumed
    std::vector<std::span<const Id>> spans(id_sequences.begin(), id_sequences.end());
    MergeScratch scratch;
    scratch.grow(names.size());
    IdChain result;
    merge_ids(spans, scratch, names, result);
    return to_names(result, names);
}

MroChain compute_mro(std::string_view class_name, const HierarchyMap& hierarchy) {
    return compute_mro(class_name, [&](std::string_view name) -> const std::vector<std::string>* {
        const ClassInfo* info = hierarchy.find(name);
        return info ? &info->bases : nullptr;
    });
}

}  // namespace vantel::hierarchy_resolution
