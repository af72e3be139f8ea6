/*
 * Each element command reads the element id from the stored reference text, builds
 * "/element/<escaped id><path>" under the driver's current session through SessionUrl, and reads
 * the reply through the driver's ProcResponse. A list keeps the whole reference array as text and
 * parses it again on every Count and Items call. Items hands out single records that carry the
 * list's driver, locator and W3C flag.
 */
#include "webdriver/web_element.h"

#include "json/json_document.h"
#include "platform/text.h"
#include "webdriver/web_driver.h"

namespace tarnvex::webdriver {

using json::TJsonArray;
using json::TJsonObject;

std::string TWebElement::ElementID() const {
  if (ElementData.empty()) return {};
  try {
    TJsonObject reference;
    reference.FromJSON(std::string_view(ElementData));
    // The W3C identifier's name is long and fixed, but the first member is
    // what carries the id whatever its name.
    if (W3C) return reference.Count() > 0 ? reference.Items(0).GetString() : std::string();
    return reference.GetString("ELEMENT");
  } catch (const Exception&) {
    return {};
  }
}

std::string TWebElement::ElementUrl(const std::string& element_id, const std::string& path) const {
  return FWebDriver->SessionUrl("/element/" + text::EscapeForPath(element_id) + path);
}

// The locator and the id go in the body alongside the URL. Any Exception, including
// ProcResponse's, is swallowed.
void TWebElement::PostAction(const std::string& path) const {
  if (!FWebDriver) return;
  try {
    const std::string id = ElementID();
    if (id.empty()) return;
    TJsonObject body;
    body.SetString("using", FUsingName);
    body.SetString("value", FKeyName);
    body.SetString("id", id);
    FWebDriver->ProcResponse(FWebDriver->ExecuteCommand(cPost, ElementUrl(id, path), body.ToJSON(/*Compact=*/false)));
  } catch (const Exception&) {
  }
}

void TWebElement::Click() const { PostAction("/click"); }

void TWebElement::Clear() const { PostAction("/clear"); }

// Errors from ProcResponse pass to the caller. With need_id false the request is sent even when
// the id is empty.
std::string TWebElement::GetElementText(const std::string& path, bool need_id) const {
  if (!FWebDriver) return {};
  const std::string id = ElementID();
  if (need_id && id.empty()) return {};
  return FWebDriver->ProcResponse(FWebDriver->ExecuteCommand(cGet, ElementUrl(id, path)));
}

std::string TWebElement::AttributeValue(const std::string& a_name) const {
  return GetElementText("/attribute/" + text::EscapeForPath(a_name), /*need_id=*/false);
}

std::string TWebElement::PropertyValue(const std::string& a_name) const {
  return GetElementText("/property/" + text::EscapeForPath(a_name), /*need_id=*/false);
}

// In the W3C form both Location and Size ask for "/rect", so they return the same object.
std::string TWebElement::Location() const { return GetElementText(W3C ? "/rect" : "/location", /*need_id=*/true); }

std::string TWebElement::Size() const { return GetElementText(W3C ? "/rect" : "/size", /*need_id=*/true); }

int TWebElements::Count() const {
  // The array text is parsed on every call, and a non-array raises.
  if (ElementsData.empty()) return 0;
  TJsonArray references;
  references.FromJSON(std::string_view(ElementsData));
  return references.Count();
}

TWebElement TWebElements::Items(int index) const {
  TWebElement element;
  if (ElementsData.empty() || index < 0) return element;
  TJsonArray references;
  references.FromJSON(std::string_view(ElementsData));
  if (index >= references.Count()) return element;
  const TJsonObject* reference = references.GetObject(index);
  // An entry that is null or not an object raises, whereas an index out of range returns an empty
  // element.
  if (!reference) throw json::EJsonCastException("Cannot cast null into Object");
  // The reference is written back as compact JSON, so ElementID can read it like a single search
  // result.
  element.ElementData = reference->ToJSON(/*Compact=*/true);
  element.W3C = W3C;
  element.FWebDriver = FWebDriver;
  element.FUsingName = FUsingName;
  element.FKeyName = FKeyName;
  return element;
}

}  // namespace tarnvex::webdriver
