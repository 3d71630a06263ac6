// The root of the object model: event handlers receive their sender as a TObject*.
#pragma once

class TObject {
public:
    TObject() = default;
    virtual ~TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
};
