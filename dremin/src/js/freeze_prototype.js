// Added before every other script of a page when the application asks for it: from here on no
// script of the page can add, change or remove a property of Object.prototype.
Object.freeze(Object.prototype);
