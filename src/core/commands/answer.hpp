#pragma once
// How every command answers with a service call's result: the value as the page reads it (a
// page-side record, a list, a number; null for none), or the failure as the message the page shows.
#include <string>
#include <type_traits>

#include "api_client/error_chain.hpp"
#include "api_client/records.hpp"
#include "core/dispatcher.hpp"

namespace core {

// Which German message a failure becomes (api_client/messages.hpp).
using MessageMapper = std::string (*)(api_client::ErrorChain);

template <class T>
CommandResult answer(api_client::ApiResult<T> result, MessageMapper mapper) {
    if (!result) return common::err(mapper(std::move(result).error()));
    if constexpr (std::is_void_v<T>) return Json(nullptr);
    else if constexpr (api_client::PageRecord<T>) return api_client::to_json(std::move(result).value());
    else if constexpr (std::is_arithmetic_v<T>) return Json(result.value());
    else return api_client::to_json_list(std::move(result).value());
}

}  // namespace core
