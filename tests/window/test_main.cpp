// The launcher with the window-test page and one test command, `test_channel`, that sends
// `count` messages on its `onProgress` channel from a worker thread and then answers.
#include <thread>

#include "core/startup.hpp"
#include "shell/gtk_shell.hpp"

extern "C" const shell::EmbeddedAsset kestrum_window_test_assets[];
extern "C" const std::size_t kestrum_window_test_asset_count;

namespace {

class TestBuilder : public shell::Builder {
public:
    explicit TestBuilder(std::unique_ptr<shell::Builder> inner) : inner_(std::move(inner)) {}
    Builder& single_instance(shell::SecondInstanceHandler h) override { inner_->single_instance(std::move(h)); return *this; }
    Builder& dialogs() override { inner_->dialogs(); return *this; }
    Builder& opener() override { inner_->opener(); return *this; }
    Builder& updater() override { inner_->updater(); return *this; }
    Builder& process() override { inner_->process(); return *this; }
    Builder& setup(shell::SetupHook hook) override { inner_->setup(std::move(hook)); return *this; }
    Builder& manage(std::shared_ptr<void> state) override { inner_->manage(std::move(state)); return *this; }
    Builder& commands(shell::Dispatcher dispatcher) override {
        inner_->commands([dispatcher](const std::string& name, const shell::Json& args, shell::CallPtr call) {
            if (name != "test_channel") return dispatcher(name, args, call);
            std::thread([args, call] {
                auto channel = call->channel(args.value("onProgress", shell::Json()));
                const int count = args.value("count", 0);
                if (!channel) return call->reject("no channel");
                for (int i = 0; i < count; ++i) channel->send({{"n", i}});
                call->resolve(count);
                channel->send({{"n", -1}});  // after the answer: must be dropped
            }).detach();
            return true;
        });
        return *this;
    }
    common::Result<int, std::string> run(shell::Context context) override {
        return inner_->run(std::move(context));
    }

private:
    std::unique_ptr<shell::Builder> inner_;
};

}  // namespace

int main() {
    TestBuilder builder(shell::make_gtk_builder());
    return core::run(builder, {kestrum_window_test_assets, kestrum_window_test_asset_count});
}
