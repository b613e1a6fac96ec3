/*
 * Builds toast XML by joining fixed markup with texts that pass through one escape function, so a
 * title or label cannot open or close elements.
 */
#include "notify/toast_documents.hpp"

#include "base/utf8.hpp"

namespace korvi::notify {

// Turns A&B <1> into A&amp;B &lt;1&gt;. Pass raw text: escaping twice would show the entities
// themselves.
std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = base::next_code_point(text, i);
        switch (cp) {
            case U'"':
                out += "&quot;";
                break;
            case U'&':
                out += "&amp;";
                break;
            case U'\'':
                out += "&apos;";
                break;
            case U'<':
                out += "&lt;";
                break;
            case U'>':
                out += "&gt;";
                break;
            default:
                // XML 1.0 forbids most of the low control characters even as references, and one
                // could make the whole document unreadable. Tabs and line feeds become spaces too.
                if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F))
                    out += ' ';
                else
                    base::append_utf8(out, cp);
        }
    }
    return out;
}

std::string plain_toast_document(const Toast& t) {
    // The launch value is written out here and has to stay equal to `plain_launch`.
    std::string doc =
        R"(<toast activationType="foreground" launch="dvn"><visual><binding template="ToastGeneric"><text hint-maxLines="1">)";
    doc += xml_escape(t.title);
    doc += "</text><text>";
    doc += xml_escape(t.body);
    doc += R"(</text><text placement="attribution">)";
    doc += xml_escape(t.attribution);
    doc += R"(</text></binding></visual><audio silent="true"/></toast>)";
    return doc;
}

// The launch and button arguments go in unescaped, so those constants must stay free of markup
// characters. They are also the strings an activation handler gets back, so changing one means
// changing its handler. The tag is not part of the document.
std::string call_toast_document(const CallToast& t) {
    std::string doc = R"(<toast activationType="foreground" launch=")";
    doc += call_open;
    doc += R"(" scenario="incomingCall"><visual><binding template="ToastGeneric"><text hint-maxLines="1">)";
    doc += xml_escape(t.title);
    doc += "</text><text>";
    doc += xml_escape(t.body);
    doc += R"(</text><text placement="attribution">)";
    doc += xml_escape(t.attribution);
    doc += R"(</text></binding></visual><actions><action content=")";
    doc += xml_escape(t.answer_label);
    doc += R"(" arguments=")";
    doc += call_answer;
    doc += R"(" activationType="foreground"/><action content=")";
    doc += xml_escape(t.decline_label);
    doc += R"(" arguments=")";
    doc += call_decline;
    doc += R"(" activationType="foreground"/></actions>)";
    doc += t.ring ? R"(<audio src="ms-winsoundevent:Notification.Looping.Call" loop="true"/>)"
                  : R"(<audio silent="true"/>)";
    doc += "</toast>";
    return doc;
}

}  // namespace korvi::notify
