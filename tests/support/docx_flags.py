"""What the DOCX readers in this folder share: whether an on/off property is set."""
from docx.oxml.ns import qn

OFF = ("0", "false", "off")


def flag(parent, tag):
    """Whether `parent` (a properties element, or None) holds `tag` and its w:val is not off."""
    if parent is None:
        return False
    element = parent.find(qn(tag))
    return element is not None and element.get(qn("w:val")) not in OFF
