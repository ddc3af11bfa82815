#pragma once
// Running a step of an automation object inside the framework context of the
// object's creator: the creator's session, rights and bridge global become the
// calling thread's for the length of the step, and the thread's own context
// comes back afterwards, also when the step fails. Blocks nest.
#include "core/thread_contexts.h"

#include <optional>
#include <utility>

namespace kvx {

class TContextBlock {
public:
    // An empty stack global runs the step in the calling thread's own context.
    explicit TContextBlock(IStackGlobalPtr StackGlobal);
    ~TContextBlock();
    TContextBlock(const TContextBlock&) = delete;
    TContextBlock& operator=(const TContextBlock&) = delete;

private:
    IStackGlobalPtr FStackGlobal;
};

template <class F>
decltype(auto) RunInContext(const IStackGlobalPtr& StackGlobal, F&& Work)
{
    TContextBlock block(StackGlobal);
    return std::forward<F>(Work)();
}

} // namespace kvx

namespace kvx {

// A first base for automation objects whose creation (the type library
// binding of their base class included) runs in their creator's context: it
// enters the context before the other bases are made, and the object leaves
// it once its own set-up is done (or it is left when the creation fails).
class TCreatorContext {
protected:
    explicit TCreatorContext(const IStackGlobalPtr& StackGlobal) { FBlock.emplace(StackGlobal); }
    void LeaveCreatorContext() { FBlock.reset(); }

private:
    std::optional<TContextBlock> FBlock;
};

} // namespace kvx
