// The page's command bridge: one script-message handler with reply, channels evaluated into
// the page, and the shell operations the page may call.
#include <set>

#include "common/json_text.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk_app.hpp"
#include "shell/shell_operations.hpp"
#include "shell/main_queue.hpp"
#include "shell/url_rules.hpp"

namespace shell {

namespace {

// Key that marks a JSON object as a channel reference.
constexpr const char* kChannelKey = "__kestrumChannel";

std::string dump(const Json& value) { return common::json_text(value); }

// Accepts only an object with the marker as its sole key and a positive integer id: {marker: 7}
// gives 7, while 0, "7" or an extra key gives nothing.
std::optional<std::int64_t> channel_id(const Json& value) {
    if (!value.is_object() || value.size() != 1 || !value.contains(kChannelKey)) return std::nullopt;
    const Json& id = value[kChannelKey];
    // The upper bound matters because a larger unsigned value would turn negative in the cast.
    // Such an id also fails the signed test below, for that same reason.
    if (id.is_number_unsigned() && id.get<std::uint64_t>() > 0 &&
        id.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(id.get<std::uint64_t>());
    if (id.is_number_integer() && id.get<std::int64_t>() > 0) return id.get<std::int64_t>();
    return std::nullopt;
}

// State lives on the main thread; resolve/reject/send may come from any thread and are
// moved there in order. The answer waits until the channel messages sent before it have
// run in the page, so the page sees them first.
class PageCall : public Call, public std::enable_shared_from_this<PageCall> {
public:
    PageCall(std::weak_ptr<MainWindow> window, std::uint64_t generation,
             WebKitScriptMessageReply* reply, JSCContext* context, std::set<std::int64_t> channels)
        : window_(std::move(window)), generation_(generation),
          reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))), channels_(std::move(channels)) {}

    // The last owner may let go on any thread, so the unrefs are posted. The raw pointers are
    // copied because shared_from_this() no longer works in a destructor.
    ~PageCall() override {
        WebKitScriptMessageReply* reply = reply_;
        JSCContext* context = context_;
        post_to_main([reply, context] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    void resolve(const Json& value) override {
        post_to_main([self = shared_from_this(), text = dump(value)]() mutable { self->answer(std::move(text), false); });
    }

    void reject(const std::string& message) override {
        post_to_main([self = shared_from_this(), message]() mutable { self->answer(std::move(message), true); });
    }

    std::shared_ptr<Channel> channel(const Json& reference) override;

    void send(std::int64_t id, const Json& message) {
        post_to_main([self = shared_from_this(), id, text = dump(message)] {
            // Messages that arrive after the answer was accepted are dropped.
            if (self->answered_) return;
            auto window = self->window_.lock();
            // The window may be gone, or its page generation may differ from the one recorded when
            // the call was made; the message is dropped then.
            if (!window || window->page_generation() != self->generation_) return;
            // Counted before evaluate, so its completion callback always finds its own message in
            // the count.
            ++self->pending_;
            window->evaluate("window.__kestrumChannelMessage&&window.__kestrumChannelMessage(" +
                                 std::to_string(id) + "," + text + ")",
                             [self] {
                                 // With two messages pending, the first completion leaves 1 and
                                 // does nothing; the second reaches 0 and releases a waiting
                                 // answer.
                                 if (--self->pending_ == 0 && self->deferred_) {
                                     auto deliver = std::move(self->deferred_);
                                     // The stored closure holds a shared_ptr to this object;
                                     // clearing it breaks that cycle.
                                     self->deferred_ = nullptr;
                                     deliver();
                                 }
                             });
        });
    }

    // The set is not changed after construction, so this needs no lock on other threads.
    bool owns_channel(std::int64_t id) const { return channels_.count(id) != 0; }

private:
    // The answer text can be megabytes: it is moved, never copied.
    void answer(std::string text, bool failed) {
        if (answered_) return;
        answered_ = true;
        auto deliver = [self = shared_from_this(), text = std::move(text), failed] {
            if (failed) {
                webkit_script_message_reply_return_error_message(self->reply_, text.c_str());
                return;
            }
            // As text: the page parses it, so records keep the order of their keys.
            JSCValue* value = jsc_value_new_string(self->context_, text.c_str());
            webkit_script_message_reply_return_value(self->reply_, value);
            g_object_unref(value);
        };
        if (pending_ > 0)
            deferred_ = std::move(deliver);
        else
            deliver();
    }

    // Weak, so an unfinished call does not keep the window alive.
    std::weak_ptr<MainWindow> window_;
    std::uint64_t generation_;
    // This and the context each carry a reference taken in the constructor and released through
    // the destructor.
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::set<std::int64_t> channels_;
    // Main thread only.
    bool answered_ = false;
    int pending_ = 0;
    std::function<void()> deferred_;
};

// Binds one id to its call. The shared pointer keeps the call alive while a channel is held, even
// after it was answered.
class PageChannel : public Channel {
public:
    PageChannel(std::shared_ptr<PageCall> call, std::int64_t id) : call_(std::move(call)), id_(id) {}
    void send(const Json& message) override { call_->send(id_, message); }

private:
    std::shared_ptr<PageCall> call_;
    std::int64_t id_;
};

// Returns nullptr for a malformed reference or an id that was not among the call's arguments.
std::shared_ptr<Channel> PageCall::channel(const Json& reference) {
    auto id = channel_id(reference);
    if (!id || !owns_channel(*id)) return nullptr;
    return std::make_shared<PageChannel>(shared_from_this(), *id);
}

}  // namespace

CallPtr make_page_call(MainWindow& window, WebKitScriptMessageReply* reply, JSCContext* context,
                       const Json& args) {
    std::set<std::int64_t> channels;
    // Only top-level argument values are scanned: {"a": {marker: 7}, "b": 3} yields the set {7},
    // and a reference nested deeper is not registered.
    if (args.is_object())
        for (const auto& [key, value] : args.items())
            if (auto id = channel_id(value)) channels.insert(*id);
    return std::make_shared<PageCall>(window.weak_from_this(), window.page_generation(), reply,
                                      context, std::move(channels));
}

void GtkApp::handle_page_message(MainWindow& window, JSCValue* message,
                                 WebKitScriptMessageReply* reply) {
    // Only the app's own page may call; the view's address tells whose page sent this.
    const char* uri = webkit_web_view_get_uri(window.web_view());
    const bool own_page = uri && is_app_uri(uri);

    Json parsed;
    if (jsc_value_is_object(message)) {
        gchar* text = jsc_value_to_json(message, 0);
        if (text) {
            parsed = Json::parse(text, nullptr, false);
            g_free(text);
        }
    }
    if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
        webkit_script_message_reply_return_error_message(reply, "invalid message");
        return;
    }
    const std::string cmd = parsed["cmd"].get<std::string>();
    Json args = parsed.contains("args") ? parsed["args"] : Json::object();
    if (args.is_null()) args = Json::object();
    if (!own_page) {
        webkit_script_message_reply_return_error_message(reply, (cmd + " not allowed").c_str());
        return;
    }

    CallPtr call = make_page_call(window, reply, jsc_value_get_context(message), args);
    if (cmd.rfind("shell:", 0) == 0) {
        if (!context.permissions.allows(window.label(), std::string(kAppOrigin))) {
            call->reject(cmd + " not allowed");
            return;
        }
        handle_shell_operation(*this, window, cmd, args, call);
        return;
    }
    if (!dispatcher || !dispatcher(cmd, args, call)) call->reject("Command " + cmd + " not found");
}

}  // namespace shell
