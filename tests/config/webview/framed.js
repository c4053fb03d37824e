parent.postMessage('framed-ran', '*');
