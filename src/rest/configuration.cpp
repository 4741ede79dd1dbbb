/*
 * Fills in the defaults; each default-constructed Configuration gets a client of its own, shared
 * only with its copies.
 */
#include "rest/configuration.hpp"

namespace rest::apis::configuration {

Configuration::Configuration()
    : base_path(kDefaultBasePath),
      user_agent(std::string(kDefaultUserAgent)),
      client(std::make_shared<const http::Client>()) {}

}  // namespace rest::apis::configuration
