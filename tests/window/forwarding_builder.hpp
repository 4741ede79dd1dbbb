/*
 * Owns an inner shell::Builder and forwards each configuration call, and finally run, to it. The
 * configuration calls return the wrapper, not the inner builder, so a chain such as
 * b.dialogs().commands(d) still reaches a subclass's override of commands.
 */
#pragma once
// A shell builder that hands everything to the real one; test launchers override what they change.
#include <memory>

#include "shell/host.hpp"

namespace harness {

class ForwardingBuilder : public shell::Builder {
public:
    // Takes ownership of inner, which must not be null because each method dereferences it.
    explicit ForwardingBuilder(std::unique_ptr<shell::Builder> inner) : inner_(std::move(inner)) {}
    Builder& single_instance(shell::SecondInstanceHandler h) override { inner_->single_instance(std::move(h)); return *this; }
    Builder& dialogs() override { inner_->dialogs(); return *this; }
    Builder& opener() override { inner_->opener(); return *this; }
    Builder& updater() override { inner_->updater(); return *this; }
    Builder& process() override { inner_->process(); return *this; }
    Builder& setup(shell::SetupHook hook) override { inner_->setup(std::move(hook)); return *this; }
    Builder& manage(std::shared_ptr<void> state) override { inner_->manage(std::move(state)); return *this; }
    Builder& commands(shell::Dispatcher dispatcher) override { inner_->commands(std::move(dispatcher)); return *this; }
    Builder& quit_on_signals(std::function<void(shell::App&)> quit) override { inner_->quit_on_signals(std::move(quit)); return *this; }
    common::Result<int, std::string> run(shell::Context context) override { return inner_->run(std::move(context)); }

protected:
    // Lets an override pass a changed argument on, as TestBuilder does with its dispatcher;
    // calling its own method again would recurse.
    shell::Builder& inner() { return *inner_; }

private:
    std::unique_ptr<shell::Builder> inner_;
};

}  // namespace harness
