// The end-to-end tests' wait for a frameset page: a script that is true once the window shows
// a new document (the tests mark the old one with window.old) whose address holds url_part,
// with both frames loaded.
#pragma once

#include <QString>

// A new frame holds an empty document, already complete, until its page comes: that one does
// not count.
inline QString LoadedWith(const QString& url_part) {
    return QString(
               "(function(){try{var t=frames['FrTop'].document,b=frames['FrBody'].document;"
               "return !window.old&&location.href.indexOf('%1')>=0&&t.readyState=='complete'&&"
               "b.readyState=='complete'&&t.URL!='about:blank'&&b.URL!='about:blank'&&"
               "!!t.getElementsByName('KEYWORD')[0];}catch(e){return false;}})()")
        .arg(url_part);
}
