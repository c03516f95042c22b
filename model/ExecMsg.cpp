/*
 * Copies and serialises one run message: Assign copies time, kind and text, and the XML pair
 * writes them as a Message element with Time and Type attributes and reads them back.
 */
#include "model/ExecMsg.h"

#include "model/Constants.h"
#include "model/XmlHandler.h"

namespace palvero {

void TExecMsg::Assign(const TCloneable& source) {
  const auto& other = SameClass<TExecMsg>(source);
  Time = other.Time;
  Kind = other.Kind;
  Text = other.Text;
}

void TExecMsg::SaveToXml(pugi::xml_node parent) const {
  pugi::xml_node element = TXmlHandler::AddTextChild(parent, "Message", Text);
  TXmlHandler::WriteDateTimeAttr(element, "Time", Time);
  TXmlHandler::WriteEnumAttr(element, "Type", Kind, vtMessageKind);
}

// Each read takes the current field as its default, so a missing attribute or text leaves that
// field unchanged.
void TExecMsg::LoadFromXml(pugi::xml_node element, const std::string&) {
  Time = TXmlHandler::ReadDateTimeAttr(element, "Time", Time);
  Kind = TXmlHandler::ReadEnumAttr(element, "Type", Kind, vtMessageKind);
  Text = TXmlHandler::ReadText(element, Text);
}

}  // namespace palvero
