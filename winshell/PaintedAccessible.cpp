#include "winshell/PaintedAccessible.h"

// After windows.h, on which they build.
#include <commctrl.h>
#include <oleauto.h>
#include <uiautomationcore.h>

#include <atomic>
#include <mutex>

namespace qnf::winshell {
namespace {

// What the compiler's headers leave out of UI Automation: two pattern interfaces and the ids of
// the control types, events and notifications used here, and the library's functions (its
// header does not compile as C++), as the system defines them.
MIDL_INTERFACE("c7935180-6fb3-4201-b174-7df73adbf64a")
IValueProvider : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Value(BSTR * value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL * readOnly) = 0;
};
MIDL_INTERFACE("36dc7aef-33e6-4691-afe1-2be7274b3d33")
IRangeValueProvider : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetValue(double value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Value(double* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL * readOnly) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Maximum(double* maximum) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Minimum(double* minimum) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LargeChange(double* change) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SmallChange(double* change) = 0;
};
}  // namespace
}  // namespace qnf::winshell
__CRT_UUID_DECL(qnf::winshell::IValueProvider, 0xc7935180, 0x6fb3, 0x4201, 0xb1, 0x74, 0x7d, 0xf7,
                0x3a, 0xdb, 0xf6, 0x4a)
__CRT_UUID_DECL(qnf::winshell::IRangeValueProvider, 0x36dc7aef, 0x33e6, 0x4691, 0xaf, 0xe1, 0x2b,
                0xe7, 0x27, 0x4b, 0x3d, 0x33)

namespace qnf::winshell {
namespace {

constexpr PATTERNID kValuePattern = 10002;
constexpr PATTERNID kRangeValuePattern = 10003;
constexpr PROPERTYID kControlTypeProperty = 30003;
constexpr PROPERTYID kNameProperty = 30005;
constexpr PROPERTYID kHelpTextProperty = 30013;
constexpr PROPERTYID kValueValueProperty = 30045;
constexpr PROPERTYID kValueIsReadOnlyProperty = 30046;
constexpr PROPERTYID kRangeValueValueProperty = 30047;
constexpr PROPERTYID kRangeValueIsReadOnlyProperty = 30048;
constexpr PROPERTYID kRangeValueMinimumProperty = 30049;
constexpr PROPERTYID kRangeValueMaximumProperty = 30050;
constexpr PROPERTYID kLiveSettingProperty = 30135;
constexpr long kProgressBarControlType = 50012;
constexpr long kStatusBarControlType = 50017;
constexpr long kLivePolite = 1;
constexpr EVENTID kLiveRegionChangedEvent = 20024;
constexpr int kNotificationKindOther = 4;
// Each text heard in its turn, none cut short by the next: "once, politely".
constexpr int kNotificationProcessingAll = 2;
// What WM_GETOBJECT asks for when UI Automation wants the control's provider.
constexpr LONG kUiaRootObjectId = -25;
constexpr HRESULT kInvalidOperation = static_cast<HRESULT>(0x80131509L);
constexpr HRESULT kElementNotAvailable = static_cast<HRESULT>(0x80040201L);
constexpr double kPercentMaximum = 100.0;
constexpr UINT_PTR kAccessibleSubclass = 2;
constexpr wchar_t kActivityId[] = L"Quenlor.WiFiUpdate.Status";

// uiautomationcore.dll's functions, looked up once: the window starts where some, or the whole
// library, are missing (UiaRaiseNotificationEvent came with Windows 10 1709).
struct TUiaCore {
  LRESULT(WINAPI* ReturnRawElementProvider)
  (HWND, WPARAM, LPARAM, IRawElementProviderSimple*) = nullptr;
  HRESULT(WINAPI* HostProviderFromHwnd)(HWND, IRawElementProviderSimple**) = nullptr;
  HRESULT(WINAPI* RaiseAutomationEvent)(IRawElementProviderSimple*, EVENTID) = nullptr;
  HRESULT(WINAPI* DisconnectProvider)(IRawElementProviderSimple*) = nullptr;
  HRESULT(WINAPI* RaiseNotificationEvent)
  (IRawElementProviderSimple*, int kind, int processing, BSTR text, BSTR activityId) = nullptr;

  TUiaCore() {
    const HMODULE library =
        ::LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library) return;
    const auto find = [library](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
          reinterpret_cast<void*>(::GetProcAddress(library, name)));
    };
    find(ReturnRawElementProvider, "UiaReturnRawElementProvider");
    find(HostProviderFromHwnd, "UiaHostProviderFromHwnd");
    find(RaiseAutomationEvent, "UiaRaiseAutomationEvent");
    find(DisconnectProvider, "UiaDisconnectProvider");
    find(RaiseNotificationEvent, "UiaRaiseNotificationEvent");
  }
};

const TUiaCore& UiaCore() {
  static const TUiaCore core;
  return core;
}

// A BSTR for the length of a call.
class TBstr {
 public:
  explicit TBstr(const std::wstring& text)
      : Value(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~TBstr() { ::SysFreeString(Value); }
  TBstr(const TBstr&) = delete;
  TBstr& operator=(const TBstr&) = delete;
  BSTR get() const { return Value; }

 private:
  BSTR Value;
};

}  // namespace

// The provider: what the control shows, kept under a lock, since UI Automation may call from a
// thread of its own.
class TPaintedProvider final : public IRawElementProviderSimple,
                               public IValueProvider,
                               public IRangeValueProvider {
 public:
  TPaintedProvider(HWND control, TPaintedAccessible::Kind kind, std::wstring name)
      : Control(control), Kind(kind), Name(std::move(name)) {}

  // Whether the name changed.
  bool Set(const std::wstring& name, const std::wstring& text, std::optional<int> percent) {
    const std::lock_guard lock(Lock);
    const bool renamed = name != Name;
    Name = name;
    Text = text;
    if (percent) Percent = *percent;
    return renamed;
  }
  // The control is gone: every further call is told so.
  void Disconnect() {
    const std::lock_guard lock(Lock);
    Control = nullptr;
  }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (!object) return E_POINTER;
    if (id == __uuidof(IUnknown) || id == __uuidof(IRawElementProviderSimple)) {
      *object = static_cast<IRawElementProviderSimple*>(this);
    } else if (id == __uuidof(IValueProvider)) {
      *object = static_cast<IValueProvider*>(this);
    } else if (id == __uuidof(IRangeValueProvider) &&
               Kind == TPaintedAccessible::Kind::ProgressBar) {
      *object = static_cast<IRangeValueProvider*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++References; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --References;
    if (left == 0) delete this;
    return left;
  }

  // IRawElementProviderSimple
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* options) override {
    if (!options) return E_POINTER;
    // Called on the window's thread, in its apartment, as COM calls its objects.
    *options = static_cast<ProviderOptions>(ProviderOptions_ServerSideProvider |
                                            ProviderOptions_UseComThreading);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** provider) override {
    if (!provider) return E_POINTER;
    *provider = nullptr;
    if (!Connected()) return kElementNotAvailable;
    if (pattern == kValuePattern) {
      *provider = static_cast<IValueProvider*>(this);
    } else if (pattern == kRangeValuePattern && Kind == TPaintedAccessible::Kind::ProgressBar) {
      *provider = static_cast<IRangeValueProvider*>(this);
    }
    if (*provider) (*provider)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* value) override {
    if (!value) return E_POINTER;
    ::VariantInit(value);
    const std::lock_guard lock(Lock);
    if (!Control) return kElementNotAvailable;
    const bool bar = Kind == TPaintedAccessible::Kind::ProgressBar;
    const auto text = [value](const std::wstring& s) {
      value->vt = VT_BSTR;
      value->bstrVal = ::SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    };
    const auto number = [value](double d) {
      value->vt = VT_R8;
      value->dblVal = d;
    };
    const auto readOnly = [value] {
      value->vt = VT_BOOL;
      value->boolVal = VARIANT_TRUE;
    };
    switch (property) {
      case kControlTypeProperty:
        value->vt = VT_I4;
        value->lVal = bar ? kProgressBarControlType : kStatusBarControlType;
        break;
      case kNameProperty:
        text(Name);
        break;
      case kHelpTextProperty:
        text(Text);
        break;
      case kLiveSettingProperty:
        if (!bar) {
          value->vt = VT_I4;
          value->lVal = kLivePolite;
        }
        break;
      // The patterns' own properties too, for clients that ask the element rather than the
      // pattern.
      case kValueValueProperty:
        text(Text);
        break;
      case kValueIsReadOnlyProperty:
        readOnly();
        break;
      case kRangeValueValueProperty:
        if (bar) number(Percent);
        break;
      case kRangeValueMinimumProperty:
        if (bar) number(0);
        break;
      case kRangeValueMaximumProperty:
        if (bar) number(kPercentMaximum);
        break;
      case kRangeValueIsReadOnlyProperty:
        if (bar) readOnly();
        break;
      default:
        break;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** host) override {
    if (!host) return E_POINTER;
    *host = nullptr;
    HWND control;
    {
      const std::lock_guard lock(Lock);
      control = Control;
    }
    // The system's part: where the control is, its focus and its parent.
    if (!control || !UiaCore().HostProviderFromHwnd) return S_OK;
    return UiaCore().HostProviderFromHwnd(control, host);
  }

  // IValueProvider: the text shown, read-only.
  HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR) override { return kInvalidOperation; }
  HRESULT STDMETHODCALLTYPE get_Value(BSTR* value) override {
    if (!value) return E_POINTER;
    const std::lock_guard lock(Lock);
    if (!Control) return kElementNotAvailable;
    *value = ::SysAllocStringLen(Text.data(), static_cast<UINT>(Text.size()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* readOnly) override {
    if (!readOnly) return E_POINTER;
    *readOnly = TRUE;
    return S_OK;
  }

  // IRangeValueProvider: percent of the whole update, read-only.
  HRESULT STDMETHODCALLTYPE SetValue(double) override { return kInvalidOperation; }
  HRESULT STDMETHODCALLTYPE get_Value(double* value) override {
    if (!value) return E_POINTER;
    const std::lock_guard lock(Lock);
    if (!Control) return kElementNotAvailable;
    *value = Percent;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Maximum(double* maximum) override {
    if (!maximum) return E_POINTER;
    *maximum = kPercentMaximum;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Minimum(double* minimum) override {
    if (!minimum) return E_POINTER;
    *minimum = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_LargeChange(double* change) override {
    if (!change) return E_POINTER;
    *change = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_SmallChange(double* change) override {
    if (!change) return E_POINTER;
    *change = 0;
    return S_OK;
  }

 private:
  ~TPaintedProvider() = default;
  bool Connected() {
    const std::lock_guard lock(Lock);
    return Control != nullptr;
  }

  std::atomic<ULONG> References{1};
  std::mutex Lock;
  HWND Control;
  const TPaintedAccessible::Kind Kind;
  std::wstring Name;
  std::wstring Text;
  double Percent = 0;
};

namespace {

// Answers WM_GETOBJECT for the control with its provider, and takes the provider away with it.
LRESULT CALLBACK AccessibleControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR id, DWORD_PTR data) {
  auto* provider = reinterpret_cast<TPaintedProvider*>(data);
  const TUiaCore& core = UiaCore();
  switch (message) {
    case WM_GETOBJECT:
      if (static_cast<LONG>(lParam) == kUiaRootObjectId && core.ReturnRawElementProvider) {
        return core.ReturnRawElementProvider(control, wParam, lParam, provider);
      }
      break;
    case WM_DESTROY:
      // Clients still holding it hear that it is gone, and the system lets go of its copies.
      provider->Disconnect();
      if (core.ReturnRawElementProvider) core.ReturnRawElementProvider(control, 0, 0, nullptr);
      if (core.DisconnectProvider) core.DisconnectProvider(provider);
      break;
    case WM_NCDESTROY:
      ::RemoveWindowSubclass(control, AccessibleControlProc, id);
      provider->Release();
      break;
  }
  return ::DefSubclassProc(control, message, wParam, lParam);
}

}  // namespace

TPaintedAccessible::TPaintedAccessible(HWND control, Kind kind, const std::wstring& name)
    : Control(control), Provider(new TPaintedProvider(control, kind, name)) {
  // The control's reference, given back as it goes.
  Provider->AddRef();
  if (!::SetWindowSubclass(control, AccessibleControlProc, kAccessibleSubclass,
                           reinterpret_cast<DWORD_PTR>(Provider))) {
    Provider->Release();
  }
}

TPaintedAccessible::~TPaintedAccessible() {
  Provider->Release();
}

void TPaintedAccessible::Update(const std::wstring& name, const std::wstring& text,
                                std::optional<int> percent) {
  // The bar is renamed as the next MCU's programming starts; a reader on it hears the new name.
  if (Provider->Set(name, text, percent)) {
    ::NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, Control, OBJID_CLIENT, CHILDID_SELF);
  }
}

void TPaintedAccessible::Announce(const std::wstring& text) {
  const TUiaCore& core = UiaCore();
  if (core.RaiseNotificationEvent) {
    const TBstr spoken(text), activity(kActivityId);
    core.RaiseNotificationEvent(Provider, kNotificationKindOther, kNotificationProcessingAll,
                                spoken.get(), activity.get());
  }
  if (core.RaiseAutomationEvent) core.RaiseAutomationEvent(Provider, kLiveRegionChangedEvent);
  ::NotifyWinEvent(EVENT_OBJECT_LIVEREGIONCHANGED, Control, OBJID_CLIENT, CHILDID_SELF);
}

}  // namespace qnf::winshell
