/*
 * Turns the command line into a DriveOptions, or into the error of the first argument that does
 * not fit. One pass over the arguments sets flags and takes values, with key files read and
 * address rules checked on the way. Rules that tie flags to each other wait until the pass is
 * over, so flags may come in any order.
 */
#include "drive/drive_options.hpp"

#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/utf8.hpp"
#include "netcheck/name_lookup.hpp"

namespace korvi::drive {

namespace {

/// A minisign key text from a file: its content without surrounding white space.
base::Result<std::string> read_key_text(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return base::Error::invalid("cannot read the key file " + file);
    std::stringstream ss;
    ss << in.rdbuf();
    // Trimming comes before the test for emptiness, so a file of blank lines counts as empty too.
    std::string text(base::trim_white_space(ss.str()));
    if (text.empty()) return base::Error::invalid("the key file " + file + " is empty");
    return text;
}

}  // namespace

base::Result<DriveOptions> parse_drive_options(int argc, char** argv) {
    DriveOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the argument after the flag and moves the loop's own index past it, so it must be
        // called once per flag. The next argument is taken whatever it looks like: --data-dir
        // --help sets the directory to "--help".
        auto value = [&](const char* flag) -> base::Result<std::string> {
            if (i + 1 >= argc) return base::Error::invalid(std::string(flag) + " needs a value");
            return std::string(argv[++i]);
        };
        if (a == "--help" || a == "-h") {
            // Parsing goes on after this, so an unknown flag further along still gives an error.
            o.help = true;
        } else if (a == "--windows") {
            o.windows = true;
        } else if (a == "--recorder") {
            o.recorder = true;
        } else if (a == "--x11-windows") {
            o.x11_windows = true;
        } else if (a == "--process-table") {
            o.process_table = true;
        } else if (a == "--notifications") {
            o.notifications = true;
        } else if (a == "--sound-log") {
            auto v = value("--sound-log");
            if (!v) return v.error();
            o.sound_log = *v;
        } else if (a == "--chime-dump") {
            auto v = value("--chime-dump");
            if (!v) return v.error();
            o.chime_dump = *v;
        } else if (a == "--desktop-opener") {
            o.desktop_opener = true;
        } else if (a == "--keyring") {
            o.keyring = true;
        } else if (a == "--opener-log") {
            auto v = value("--opener-log");
            if (!v) return v.error();
            o.opener_log = *v;
        } else if (a == "--data-dir") {
            auto v = value("--data-dir");
            if (!v) return v.error();
            o.data_dir = *v;
        } else if (a == "--ca") {
            auto v = value("--ca");
            if (!v) return v.error();
            o.test.extra_ca_file = *v;
        } else if (a == "--connect") {
            auto v = value("--connect");
            if (!v) return v.error();
            auto eq = v->find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == v->size())
                return base::Error::invalid("--connect takes HOST:PORT=127.0.0.1:PORT");
            std::string to = v->substr(eq + 1);
            // The text is compared as written, without a lookup. The colon belongs to the
            // localhost prefix, so a longer name such as localhost.example:80 is refused.
            if (to.rfind("127.", 0) != 0 && to.rfind("[::1]", 0) != 0 && to.rfind("localhost:", 0) != 0)
                return base::Error::invalid("--connect may only point at this machine's loopback");
            o.test.connect[v->substr(0, eq)] = to;
        } else if (a == "--catalog-pubkey" || a == "--update-pubkey") {
            auto v = value(a.c_str());
            if (!v) return v.error();
            // The file is read during parsing, so a missing or empty key stops the run here, and
            // the options hold the key text instead of a path.
            auto key = read_key_text(*v);
            if (!key) return key.error();
            (a == "--catalog-pubkey" ? o.test.catalog_public_key : o.test.update_public_key) = std::move(*key);
        } else if (a == "--probe" || a == "--shots") {
            auto v = value(a.c_str());
            if (!v) return v.error();
            (a == "--probe" ? o.probe : o.shots) = *v;
        } else if (a == "--resolve") {
            auto v = value("--resolve");
            if (!v) return v.error();
            auto eq = v->find('=');
            if (eq == std::string::npos || eq == 0) return base::Error::invalid("--resolve takes HOST=ADDR|none|hang[@MS]");
            // Parsed only to reject a bad rule early; the options keep the text after the '='. For
            // a.example=hang@200 that is hang@200. An empty right side is left for the rule parser
            // to judge.
            auto rule = netcheck::parse_resolve_rule(std::string_view(*v).substr(eq + 1));
            if (!rule) return base::Error::invalid("--resolve " + *v + ": " + rule.error().message);
            o.test.resolve[v->substr(0, eq)] = v->substr(eq + 1);
        } else if (a == "--time-scale") {
            auto v = value("--time-scale");
            if (!v) return v.error();
            char* end = nullptr;
            double d = std::strtod(v->c_str(), &end);
            // A number with trailing text, such as 2x, leaves end short of the terminator. Writing
            // !(d > 0) instead of d <= 0 also refuses NaN, and an empty value converts to 0 and is
            // refused as well.
            if (!end || *end || !(d > 0)) return base::Error::invalid("--time-scale takes a positive number");
            o.test.time_scale = d;
        } else {
            return base::Error::invalid("unknown flag " + a);
        }
    }
    // An empty value counts as not given. With --shots alone this error comes first; the next one
    // is reached only once --windows is there.
    if ((!o.probe.empty() || !o.shots.empty()) && !o.windows)
        return base::Error::invalid("--probe and --shots need --windows");
    if (!o.shots.empty() && o.probe.empty()) return base::Error::invalid("--shots needs --probe");
    return o;
}

}  // namespace korvi::drive
