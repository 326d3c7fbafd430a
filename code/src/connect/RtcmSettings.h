/*
 * Settings record of the correction relay. The dialog keeps one and loads
 * and saves it; the relay engine gets a copy before each start. The eight
 * single-connection fields are carried and saved but not used by the relay.
 * The NTRIP password lives in memory only: it has no settings key.
 */
#ifndef RTCMSETTINGS_H
#define RTCMSETTINGS_H

#include <QString>

/* The relay's connection kinds, as the dialog offers them, the settings keep
 * them and the engine compares them (exactly, case-sensitive). */
namespace RelayKind
{
inline constexpr char kSerial[] = "Serial";
inline constexpr char kTcpClient[] = "Tcp Client";
inline constexpr char kTcpServer[] = "Tcp Server";
inline constexpr char kNtrip[] = "Ntrip Client";
inline constexpr char kUdp[] = "UDP";
} // namespace RelayKind

struct RtcmSettings {
    int comType = 0;
    QString comUart;
    int comBaud = 0;
    int comNet = 0;
    QString comIp;
    int comPort = 0;
    QString comStartup;
    QString comStartupNet;

    QString rtcm_type_i; /* "Serial", "Tcp Client", "Ntrip Client", "UDP" or empty */
    QString rtcm_type_o; /* "Serial", "Tcp Client", "Tcp Server" or empty */
    QString com_i;
    int baud_i = 0;
    QString com_o;
    int baud_o = 0;
    QString ip_i; /* Tcp Client: server address; UDP: local bind address */
    int port_i = 0;
    QString ip_o; /* Tcp Client: server address; Tcp Server: listening address */
    int port_o = 0;
    QString ntrip_ip;
    int ntrip_port = 0;
    QString ntrip_mount;
    QString ntrip_user;
    QString ntrip_password;
    int ntrip_setpos = 0;    /* 1: the periodic GGA upload is on */
    double ntrip_lat = 0.0;  /* degrees */
    double ntrip_long = 0.0; /* degrees */
    double ntrip_hgt = 0.0;  /* ellipsoidal height, m */
};

#endif
