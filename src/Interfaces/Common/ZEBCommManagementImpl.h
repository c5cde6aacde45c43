// Implementation of the communication management: the management object, the
// session, and the common bases of the transports' access points.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Interfaces/Common/ZEBCommManagement.h"

namespace ZEBCommManagement {

// The common base of local access points. Only LAPs of this kind can be
// attached to a session and given back through the management.
class LocalAccessPointImpl : public LocalAccessPoint {
public:
    ~LocalAccessPointImpl() override;

protected:
    LocalAccessPointImpl();
};

// The common base of remote access points. Only RAPs of this kind can be given
// back through the management.
class RemoteAccessPointImpl : public RemoteAccessPoint {
public:
    ~RemoteAccessPointImpl() override;

protected:
    explicit RemoteAccessPointImpl(const SAP& address);
};

// Makes the access points of the messaging transport. The messaging transport
// installs its maker; until one is installed every attempt fails with PYLError.
class AccessPointMaker {
public:
    virtual ~AccessPointMaker() = default;
    // A LAP holding one reference for the caller, never null; PYLError (or
    // LAPInUse) when its queue cannot be opened.
    virtual LocalAccessPointImpl* MakeLocalAccessPoint(const SAP& address, bool fallback, bool permanent,
                                                       bool persistent) = 0;
    // Never null; PYLError when the queue cannot be made.
    virtual std::unique_ptr<RemoteAccessPointImpl> MakeRemoteAccessPoint(const SAP& address) = 0;
};

// Installs the maker (not owned; null removes it); returns the previous one.
AccessPointMaker* SetAccessPointMaker(AccessPointMaker* maker);

class SessionImpl : public Session {
public:
    explicit SessionImpl(int16_t category);
    // Unadvises from the LAP, drops its reference to it and deletes the RAP.
    ~SessionImpl() override;

    void AttachLocalAccessPoint(LocalAccessPoint* lap) override;
    void AttachRemoteAccessPoint(const SAP& address) override;
    bool Send(int32_t size, const char* data, const PropertyList& properties) override;
    bool Send(int32_t size, const char* data) override;
    void AddEventHandler(SessionEventHandler* handler) override;
    void AddErrorHandler(SessionErrorHandler* handler) override;
    LocalAccessPoint* GetLocalAccessPoint() override { return m_lap; }
    RemoteAccessPoint* GetRemoteAccessPoint() override { return m_rap.get(); }

    int16_t GetCategory() const { return m_category; }

    // LAP sinks, on the LAP's listener thread.
    void HandleEvent(LAPEvent& event) override { OnLAPEvent(event); }
    void HandleEvent(LAPError& event) override { OnLAPError(event); }
    void OnLAPEvent(LAPEvent& event);
    void OnLAPError(LAPError& event);

private:
    void AttachRemoteAccessPointPYL(const SAP& address);

    int16_t m_category;
    LocalAccessPoint* m_lap = nullptr;  // holds one counted reference
    std::unique_ptr<RemoteAccessPoint> m_rap;
};

class ManagementImpl : public Management, public ManagementDestroyedSource {
public:
    ManagementImpl();
    // Deletes every session still listed, clears the process-wide pointer when
    // it points here, then fires ManagementObjectDestroyed.
    ~ManagementImpl() override;

    Session* CreateSession(int16_t category) override;
    void ReleaseSession(Session*& session) override;
    LocalAccessPoint* CreateLocalAccessPoint(const SAP& address, bool flag, bool permanent, bool persistent) override;
    LocalAccessPoint* OpenLocalAccessPoint(const SAP& address, bool fallback, bool permanent,
                                           bool persistent) override;
    void ReleaseLocalAccessPoint(LocalAccessPoint*& lap) override;
    RemoteAccessPoint* CreateRemoteAccessPoint(const SAP& address) override;
    void ReleaseRemoteAccessPoint(RemoteAccessPoint*& rap) override;

    // The makers of the messaging transport.
    LocalAccessPoint* CreateLocalAccessPointPYL(const SAP& address, bool permanent, bool persistent);
    LocalAccessPoint* OpenLocalAccessPointPYL(const SAP& address, bool fallback, bool permanent, bool persistent);
    RemoteAccessPoint* CreateRemoteAccessPointPYL(const SAP& address);

private:
    LocalAccessPoint* makeLocalAccessPointPYL(bool opening, const SAP& address, bool fallback, bool permanent,
                                              bool persistent);

    Mutex m_sessionsMutex;
    std::vector<std::unique_ptr<SessionImpl>> m_sessions GUARDED_BY(m_sessionsMutex);
};

}  // namespace ZEBCommManagement
