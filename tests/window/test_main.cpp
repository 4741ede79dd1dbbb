// The launcher with the window-test page and one test command, `test_channel`, that sends
// `count` messages on its `onProgress` channel from a worker thread and then answers.
#include <thread>

#include "core/startup.hpp"
#include "shell/gtk_shell.hpp"
#include "window/forwarding_builder.hpp"

extern "C" const shell::EmbeddedAsset kestrum_window_test_assets[];
extern "C" const std::size_t kestrum_window_test_asset_count;

namespace {

class TestBuilder : public harness::ForwardingBuilder {
public:
    using ForwardingBuilder::ForwardingBuilder;
    Builder& commands(shell::Dispatcher dispatcher) override {
        inner().commands([dispatcher](const std::string& name, const shell::Json& args, shell::CallPtr call) {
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
};

}  // namespace

int main() {
    TestBuilder builder(shell::make_gtk_builder());
    return core::run(builder, {kestrum_window_test_assets, kestrum_window_test_asset_count});
}
