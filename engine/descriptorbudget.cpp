/*
 * Divides the process's descriptor limit, after those already open and a fixed reserve, between
 * local API connections, listening ports, proxy connections and relay pipes, each share computed
 * from what available() leaves.
 */
#include "descriptorbudget.h"

#include <algorithm>
#include <climits>

DescriptorBudget::DescriptorBudget(std::int64_t limit, int inUseAtStart)
    : limitValue(limit)
    , inUse(inUseAtStart)
{
}

DescriptorBudget DescriptorBudget::forThisProcess()
{
    const std::int64_t limit = raiseSoftLimit();
    return DescriptorBudget(limit, descriptorsInUse());
}

int DescriptorBudget::apiConnections() const
{
    // An eighth of what is free, counted in API connections, kept between the minimum and the
    // maximum.
    const std::int64_t total = std::max<std::int64_t>(0, limitValue - inUse - kReserve);
    return static_cast<int>(
        std::clamp<std::int64_t>(total / 8 / kApiDescriptorsEach, kMinApiConnections, kMaxApiConnections));
}

std::int64_t DescriptorBudget::available() const
{
    // What is left for ports, connections and pipes once the API's share is set aside, never below
    // zero.
    return std::max<std::int64_t>(
        0, limitValue - inUse - kReserve - std::int64_t(apiConnections()) * kApiDescriptorsEach);
}

std::int64_t DescriptorBudget::maxPorts() const
{
    // Ports may take all but the descriptors that the minimum number of connections needs.
    return std::max<std::int64_t>(0, available() - std::int64_t(kDescriptorsPerConnection) * kMinConnections);
}

int DescriptorBudget::connectionsBeside(std::int64_t ports) const
{
    const std::int64_t left = std::max<std::int64_t>(0, available() - ports) / kDescriptorsPerConnection;
    return static_cast<int>(std::min<std::int64_t>(left, INT_MAX));
}

int DescriptorBudget::pipesBeside(std::int64_t ports, int connections) const
{
    // Pipes get what the ports and connections leave, divided by the cost of one pipe.
    const std::int64_t left
        = std::max<std::int64_t>(0, available() - ports - std::int64_t(kDescriptorsPerConnection) * connections);
    return static_cast<int>(std::min<std::int64_t>(left / kDescriptorsPerPipe, INT_MAX));
}

std::string DescriptorBudget::refusalFor(std::int64_t ports, int openConnections, int heldPipes) const
{
    // Open connections keep their descriptors (and their tunnels' pipes) however the ports change; the last few
    // connections stay free for new ones.
    const std::int64_t held = std::int64_t(kDescriptorsPerConnection) * std::max(openConnections, kMinConnections)
        + std::int64_t(kDescriptorsPerPipe) * std::max(heldPipes, 0);
    // Connections count as at least the minimum even when fewer are open, so any port change keeps
    // that many free.
    const std::int64_t room = std::max<std::int64_t>(0, available() - held);
    // An empty string means the ports fit.
    if (ports <= room)
        return {};
    std::string text = "not enough file descriptors for " + std::to_string(ports)
        + " listening ports: this engine may open " + std::to_string(limitValue)
        + " descriptors, which leaves room for " + std::to_string(room) + " ports";
    if (openConnections > kMinConnections || heldPipes > 0)
        return text + " while " + std::to_string(openConnections) + " proxy connections are open"
            + (heldPipes > 0 ? " (their tunnels hold " + std::to_string(heldPipes) + " relay pipes)" : std::string())
            + "; close connections and try again, raise the limit (ulimit -n) or serve fewer ports";
    return text + " beside its connections; raise the limit (ulimit -n) or serve fewer ports";
}
