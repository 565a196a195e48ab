#pragma once

// A local HTTPS server for the update check's tests: certificates made with openssl for this
// process only (a test CA, a server certificate for localhost and 127.0.0.1, and one for another
// host name), and the python3 server of update_feed_server.py on a free port. The CA is handed to
// the fetch as its caFile; nothing is installed anywhere else.

#include <juce_core/juce_core.h>

#include <unistd.h>

namespace updatetest
{
struct Certificates
{
    juce::File folder;
    juce::File ca;
    juce::File localCert, localKey;     // localhost, 127.0.0.1
    juce::File foreignCert, foreignKey; // elsewhere.example only
    juce::String error;                 // empty when everything was made
};

inline bool runTool(const juce::StringArray& args, juce::String& error)
{
    juce::ChildProcess process;
    if (!process.start(args, juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut))
    {
        error = "cannot start " + args[0];
        return false;
    }
    const auto output = process.readAllProcessOutput();
    if (!process.waitForProcessToFinish(30000) || process.getExitCode() != 0)
    {
        error = args.joinIntoString(" ") + ": " + output;
        return false;
    }
    return true;
}

inline bool makeServerCertificate(const Certificates& c, const juce::String& name, const juce::String& altNames,
                                  const juce::File& cert, const juce::File& key, juce::String& error)
{
    const auto csr = c.folder.getChildFile(name + ".csr");
    const auto ext = c.folder.getChildFile(name + ".ext");
    ext.replaceWithText("subjectAltName=" + altNames
                        + "\nbasicConstraints=CA:FALSE\n"
                          "extendedKeyUsage=serverAuth\n");
    return runTool({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    key.getFullPathName(), "-out", csr.getFullPathName(), "-subj", "/CN=" + name},
                   error)
           && runTool({"openssl", "x509", "-req", "-in", csr.getFullPathName(), "-CA", c.ca.getFullPathName(), "-CAkey",
                       c.folder.getChildFile("ca.key").getFullPathName(), "-CAcreateserial", "-days", "2", "-out",
                       cert.getFullPathName(), "-extfile", ext.getFullPathName()},
                      error);
}

// Made once per process, in a folder of its own under the build tree.
inline const Certificates& certificates()
{
    static const Certificates made = [] {
        Certificates c;
        c.folder = juce::File(QEL_UPDATE_TLS_DIR).getChildFile(juce::String(static_cast<int>(getpid())));
        c.folder.deleteRecursively();
        // Test processes start side by side; in a fresh build tree two of them may create the
        // shared parent folder at the same moment, and the one that loses fails without making
        // its own folder. Once the parent exists, a second try succeeds.
        for (int attempt = 0; attempt < 3 && !c.folder.isDirectory(); ++attempt)
            c.folder.createDirectory();
        c.ca = c.folder.getChildFile("ca.pem");
        c.localCert = c.folder.getChildFile("local.pem");
        c.localKey = c.folder.getChildFile("local.key");
        c.foreignCert = c.folder.getChildFile("foreign.pem");
        c.foreignKey = c.folder.getChildFile("foreign.key");
        const bool ok = runTool({"openssl",
                                 "req",
                                 "-x509",
                                 "-newkey",
                                 "ec",
                                 "-pkeyopt",
                                 "ec_paramgen_curve:prime256v1",
                                 "-nodes",
                                 "-keyout",
                                 c.folder.getChildFile("ca.key").getFullPathName(),
                                 "-out",
                                 c.ca.getFullPathName(),
                                 "-days",
                                 "2",
                                 "-subj",
                                 "/CN=QEL update test CA",
                                 "-addext",
                                 "basicConstraints=critical,CA:TRUE",
                                 "-addext",
                                 "keyUsage=critical,keyCertSign,cRLSign"},
                                c.error)
                        && makeServerCertificate(c, "localhost", "DNS:localhost,IP:127.0.0.1", c.localCert, c.localKey,
                                                 c.error)
                        && makeServerCertificate(c, "elsewhere.example", "DNS:elsewhere.example", c.foreignCert,
                                                 c.foreignKey, c.error);
        if (!ok && c.error.isEmpty())
            c.error = "certificates not made";
        return c;
    }();
    return made;
}

// The server process, killed when the object goes.
class Server
{
public:
    Server(const juce::File& cert, const juce::File& key)
    {
        if (!process.start(
                juce::StringArray{"python3", QEL_UPDATE_SERVER_SCRIPT, cert.getFullPathName(), key.getFullPathName()},
                juce::ChildProcess::wantStdOut))
            return;
        juce::String line;
        char c = 0;
        while (line.length() < 16 && process.readProcessOutput(&c, 1) == 1 && c != '\n')
            line += c;
        port = line.trim().getIntValue();
    }
    ~Server() { process.kill(); }

    bool isRunning() const { return port > 0; }
    // https://<host>:<port><prefix>/update/latest.json
    juce::String url(const juce::String& prefix = {}, const juce::String& host = "localhost") const
    {
        return "https://" + host + ":" + juce::String(port) + prefix + "/update/latest.json";
    }

private:
    juce::ChildProcess process;
    int port = 0;
};
} // namespace updatetest
