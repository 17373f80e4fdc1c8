# Writes keyed archives in the desktop archiver's own shape with nothing but
# plistlib: mutable dictionaries and arrays as that archiver writes them, dates
# given as ('date', seconds since 2001). Tests use it to make project packages
# that our own writer did not make.
import plistlib
from plistlib import UID


class Archiver:
    def __init__(self):
        self.objects = ['$null']
        self.classes = {}

    def cls(self, name, chain):
        if name not in self.classes:
            self.objects.append({'$classname': name, '$classes': chain})
            self.classes[name] = UID(len(self.objects) - 1)
        return self.classes[name]

    def add(self, v):
        index = len(self.objects)
        if isinstance(v, dict):
            obj = {}
            self.objects.append(obj)
            obj['NS.keys'] = [self.add(k) for k in v]
            obj['NS.objects'] = [self.add(x) for x in v.values()]
            obj['$class'] = self.cls('NSMutableDictionary', ['NSMutableDictionary', 'NSDictionary', 'NSObject'])
        elif isinstance(v, list):
            obj = {}
            self.objects.append(obj)
            obj['NS.objects'] = [self.add(x) for x in v]
            obj['$class'] = self.cls('NSMutableArray', ['NSMutableArray', 'NSArray', 'NSObject'])
        elif isinstance(v, tuple):
            obj = {'NS.time': v[1]}
            self.objects.append(obj)
            obj['$class'] = self.cls('NSDate', ['NSDate', 'NSObject'])
        else:
            self.objects.append(v)
        return UID(index)


def archive(root):
    a = Archiver()
    top = a.add(root)
    return plistlib.dumps({'$version': 100000, '$archiver': 'NSKeyedArchiver',
                           '$top': {'root': top}, '$objects': a.objects}, fmt=plistlib.FMT_BINARY)
