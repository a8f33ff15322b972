#pragma once

#include "http.h"
#include "nebula_runner.h"
#include "state_folder.h"

namespace wendle {

// The local control protocol: who may ask, and what each request does.
class ControlApi
{
public:
    ControlApi(QByteArray secret, StateFolder folder, NebulaRunner &runner);

    HttpResponse handle(const HttpRequest &request);

private:
    std::optional<HttpResponse> refuse(const HttpRequest &request) const;
    HttpResponse start(const HttpRequest &request);
    HttpResponse getConfig(const HttpRequest &request) const;
    HttpResponse setConfig(const HttpRequest &request);

    QByteArray _secretDigest;
    StateFolder _folder;
    NebulaRunner &_runner;
};

} // namespace wendle
