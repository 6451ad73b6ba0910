/*
 * Builds, signs and sends one Twitter API request. performRequest lays out the URL and body on the
 * calling thread, then a worker reads the account's secrets, signs, sends and calls the handler.
 * The account and any parts must be set before performRequest, which works on copies. The layout
 * also decides what is signed: query parameters through the URL, form fields through signedBody,
 * and multipart parts not at all.
 */
#include "platform/social/twitter_request.h"

#include "platform/foundation/dispatch.h"
#include "platform/social/oauth.h"
#include "platform/social/settings.h"

namespace social {
namespace {

const char* methodName(TwitterRequest::Method method) {
    switch (method) {
        case TwitterRequest::Method::GET:
            return "GET";
        case TwitterRequest::Method::POST:
            return "POST";
        case TwitterRequest::Method::DELETE:
            return "DELETE";
    }
    return "GET";
}

}  // namespace

std::string twitterUploadURL(const std::string& path) {
    // "1/x.json" becomes "/1/x.json" and an empty path "/"; serviceURL has no trailing slash, so
    // exactly one separates the two.
    std::string p = path.empty() || path.front() != '/' ? "/" + path : path;
    return serviceURL(Service::TwitterUpload) + p;
}

TwitterRequest::TwitterRequest(std::string url, http::Fields parameters, Method method)
    : url_(std::move(url)), parameters_(std::move(parameters)), method_(method) {}

void TwitterRequest::setAccount(const Account& account, const AccountStore& store) {
    account_ = account;
    store_ = store;
}

void TwitterRequest::setAccount(const Account& account) {
    setAccount(account, AccountStore());
}

void TwitterRequest::addMultiPartData(std::string data, const std::string& name,
                                      const std::string& type) {
    parts_.push_back({name, std::move(data), type, ""});
}

void TwitterRequest::performRequest(Handler handler) const {
    http::Request request;
    request.method = methodName(method_);
    request.url = url_;
    http::Fields signedBody;
    if (method_ != Method::POST) {
        if (!parameters_.empty()) {
            // Added before signing, because the signature takes the query from the final URL.
            // signedBody stays empty here, or these parameters would be signed twice.
            request.url +=
                (url_.find('?') == std::string::npos ? "?" : "&") + http::formEncode(parameters_);
        }
    } else if (!parts_.empty()) {
        request.parts = parts_;
        // The parameters follow the added parts as text parts and are left out of the signature,
        // as OAuth 1.0a covers only form-encoded bodies.
        for (const auto& [name, value] : parameters_)
            request.parts.push_back({name, value, "", ""});
    } else {
        request.body = http::formEncode(parameters_);
        request.contentType = "application/x-www-form-urlencoded";
        signedBody = parameters_;
    }
    // Copied so that the worker never touches this object, which may be changed or destroyed
    // before it runs.
    auto account = account_;
    auto store = store_;
    dispatch::Queue::global().async([request = std::move(request), signedBody, account, store,
                                     handler]() mutable {
        std::optional<oauth::Credentials> credentials;
        if (account && store) credentials = store->credentialsFor(*account);
        // Covers both a request without an account and an account without saved secrets. Nothing
        // is sent, and the handler gets status 0 and an error whose text tells the two apart.
        if (!credentials) {
            if (handler) {
                handler({}, 0,
                        foundation::Error(kAccountErrorDomain, 3,
                                          account ? "No saved secrets for the Twitter account " +
                                                        account->username
                                                  : std::string("No Twitter account was set")));
            }
            return;
        }
        request.headers.push_back(
            "Authorization: " +
            oauth::authorizationHeader(request.method, request.url, signedBody, *credentials));
        http::Response response;
        auto error = http::perform(request, response);
        if (handler) handler(response.body, response.status, error);
    });
}

}  // namespace social
