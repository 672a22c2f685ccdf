// The edition's identity: its product name, application id and the built-in
// default server hosts. Constant texts, valid for the whole run; callable from
// any thread.
#pragma once

// "Ostravelian 3D Pelorn": names the product's machine key
// ("SOFTWARE\Quorvex\<name>") and the per-user folders ("Quorvex/<name>").
const char16_t* getProductName();

// "SOFTWARE\Quorvex\<product name>": the product's machine registry key,
// which holds the install root and the server hosts.
const char16_t* getProductKey();

// "ov3d_pl": the settings schema compares it with "ov3d_pro".
const char16_t* getApplicationId();

// Default hosts, used when the machine registry names none.
const char16_t* getWebServerDefaultHost();
const char16_t* getStreamServerDefaultHost();
const char16_t* getGeoServerDefaultHost();
const char16_t* getYpServerDefaultHost();
