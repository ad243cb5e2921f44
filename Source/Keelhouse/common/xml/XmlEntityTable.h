// Named character references.
#pragma once

// Code point of the entity named by FOLDED (lower case, LENGTH characters), 0 when unknown.
int XmlLookupEntity(const wchar_t* folded, int length);
