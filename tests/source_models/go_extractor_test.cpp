// Go's named types with their embedded types, and methods attached through
// their receivers.
#include <gtest/gtest.h>

#include "source_models/tree_sitter_test_support.h"

namespace vantel::source_models {
namespace {

using testing::describe_file;
using testing::fixture;

TEST(GoExtractor, ListsTypesThenReceiverOnlyTypes) {
    EXPECT_EQ(describe_file(fixture("go/server.go")),
              (std::vector<std::string>{
                  // Only plain-name embeddings count (comments aside): not
                  // *Logger, pkg.Thing, a tagged embedding or a named field.
                  // Value and pointer receivers both attach; parameters of
                  // another type do not.
                  "Server 6-14 (Base, Commented) {Start, Stop} [Start 27-29, Stop 31-31]",
                  // Redeclared at the end: new content, first position.
                  "Celsius 42-42 (Other) {} []",
                  // A grouped declaration: every spec spans the group.
                  "A 18-21 (Base) {} []",
                  "B 18-21 () {} []",
                  // The alias is not a type_spec; the generic receiver is not
                  // a plain type name, so Get is attached nowhere.
                  "Generic 25-25 (Base) {} []",
                  // Declared in another file: the record spans its first method.
                  "Client 35-35 () {Connect, Close} [Connect 35-35, Close 39-40]",
              }));
}

TEST(GoExtractor, ReceiverOnlyFileGetsOneRecordPerReceiverType) {
    EXPECT_EQ(describe_file(fixture("go/client.go")),
              (std::vector<std::string>{"Client 3-5 () {Send, Recv} [Send 3-5, Recv 7-9]"}));
}

}  // namespace
}  // namespace vantel::source_models
